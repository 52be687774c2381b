#pragma once
// Brings a picture of any sample depth to 8 bits unsigned per channel.

#include <opencv2/core.hpp>

namespace montaja {

// A new 8-bit image of the same size and channel count: every value times
// 1/255, rounded to the nearest integer and saturated to 0..255 (so 65535
// gives 255, 32768 gives 129, and values in 0..1 give 0).
cv::Mat depthTo8Bit(const cv::Mat& image);

}  // namespace montaja
