#pragma once
// The photo of one page element: the picture stretched to its box (after
// optional quarter turns), turned by "r" about the box's top-left corner and
// seen through its mask window, which may carry a solid frame, a shape
// picture and an overlay picture.

#include <json/value.h>

#include <opencv2/core.hpp>

#include "compose/render/element_site.h"

namespace montaja {

// Prepares the element's "image" kind: its pictures loaded and fitted to
// the box and window; the step blends them onto the canvas. It returns -1
// when the element fails ("src" missing or empty, or one of its pictures cannot be
// loaded), 0 otherwise: drawn, hidden, without a mask window, or refused
// with a line on standard error because a size or rectangle cannot be drawn.
DrawStep prepareImageElement(Json::Value element, const ElementSite& site);
// Prepares and draws at once.
int drawImageElement(cv::Mat& canvas, Json::Value element, const ElementSite& site);

}  // namespace montaja
