#pragma once
// The photo's solid frame: the part of the stretched photo under the mask
// window, inside a band of one colour. The framed picture then stands in
// for the photo, and the window grows by the band around its old edge.

#include <opencv2/core.hpp>
#include <string>

#include "compose/render/image_window_blend.h"

namespace montaja {

struct SolidFrame {
  int band;        // P, the band width in pixels
  int color;       // 0xRRGGBB
  double opacity;  // the band's alpha when the photo has one, 0..1
};

// Cuts the window's part out of `photo` (stretched to `box`, turned by r
// degrees) into a (MW + P) x (MH + P) picture of the photo's type whose band
// of width P keeps the colour; `window` becomes (MX - P/2, MY - P/2,
// MW + P, MH + P). Returns false, with `why` set, when the window is not
// wider and higher than the band, the band is negative, the cut reaches
// outside the photo or the picture cannot be allocated.
bool cutSolidFrame(const cv::Mat& photo, const PageRect& box, double r, const SolidFrame& frame,
                   PageRect& window, cv::Mat& framed, std::string& why);

}  // namespace montaja
