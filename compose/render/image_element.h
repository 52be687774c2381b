#pragma once
#include <json/value.h>

#include <opencv2/core.hpp>

#include "compose/render/element_site.h"

namespace montaja {

// Draws the element's "image" kind onto the canvas. Returns -1 when the
// element fails (its picture cannot be loaded), 0 otherwise.
int drawImageElement(cv::Mat& canvas, Json::Value element, const ElementSite& site);

}  // namespace montaja
