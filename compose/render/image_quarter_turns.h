#pragma once
// The photo's quarter turns ("img_r", rounded), applied before it is
// stretched to its box.

#include <opencv2/core.hpp>

namespace montaja {

// 0 or less: the photo itself; 1: a quarter turn clockwise; 2: a half turn;
// 3: a quarter turn counter-clockwise; 4 or more: mirrored about the main
// diagonal (a plain transpose).
cv::Mat turnQuarters(const cv::Mat& photo, int quarterTurns);

}  // namespace montaja
