#pragma once
// Bicubic resizing that gives exactly the pixels of OpenCV's
// cv::resize(..., cv::INTER_CUBIC) for 8-bit pictures of 3 or 4 channels,
// faster: the same fixed-point weights and the same arithmetic per value,
// with the horizontal pass vectorised where the processor allows.

#include <opencv2/core.hpp>

namespace montaja {

// Resizes `source` into `target`, which already has the wanted size and the
// source's type (it may be a region of a larger image). Pictures of other
// types, and any build of OpenCV whose own resize comes out differently
// (checked once per process on small pictures), go through cv::resize.
void resizeBicubic(const cv::Mat& source, cv::Mat& target);

}  // namespace montaja
