#pragma once
// The background of one page element: an axis-aligned rectangle filled with
// a colour, or with a picture stretched to it (a picture wins), optionally
// cut down to a window, pasted opaque onto the canvas without turning.

#include <json/value.h>

#include <opencv2/core.hpp>

#include "compose/render/element_site.h"

namespace montaja {

// Prepares the element's "background" kind: its values are read now, its
// picture is loaded when drawn (it may be stretched straight into the
// page). The step returns -1 when its picture cannot be loaded, 0 otherwise: drawn, hidden, with nothing to
// paint, or refused with a line on standard error for an empty rectangle
// or window or a picture too large to stretch. What lies outside the
// background rectangle, the window or the canvas is left out.
DrawStep prepareBackgroundElement(Json::Value element, const ElementSite& site);
// Prepares and draws at once.
int drawBackgroundElement(cv::Mat& canvas, Json::Value element, const ElementSite& site);

}  // namespace montaja
