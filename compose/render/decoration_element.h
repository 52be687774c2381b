#pragma once
#include <json/value.h>

#include <opencv2/core.hpp>

#include "compose/render/element_site.h"

namespace montaja {

// Prepares the element's "decoration" kind: its values read, its picture loaded;
// the step blends it onto the canvas. It returns -1 when the element fails (its picture cannot be loaded), 0 otherwise.
DrawStep prepareDecorationElement(Json::Value element, const ElementSite& site);
// Prepares and draws at once.
int drawDecorationElement(cv::Mat& canvas, Json::Value element, const ElementSite& site);

}  // namespace montaja
