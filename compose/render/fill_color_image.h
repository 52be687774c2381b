#pragma once
// Colour integers of the job file, 0xRRGGBB: blue is the low byte, then
// green, then red, which is the canvas's byte order.

#include <opencv2/core.hpp>

namespace montaja {

// The colour's blue, green and red bytes, in that order; the fourth value is 0.
cv::Scalar colorBytes(int color);

// Sets every pixel of a three-channel 8-bit image (or region) to the colour.
// Returns 0.
int fillColorImage(cv::Mat& image, int color);

}  // namespace montaja
