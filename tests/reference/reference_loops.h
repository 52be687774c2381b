#pragma once
// The renderers' two pixel loops in their plain form, step by step and
// without any shortcut, for tests that require equal canvases.

#include <opencv2/core.hpp>

#include "compose/render/blend_rotated.h"
#include "compose/render/image_window_blend.h"

namespace montaja::test {

// The rotated blend: box image, turn, fixed-point sampling and mixing, for
// pictures of 3 or 4 channels. Writes each mixed pixel's opacity sample into
// `opacity` (CV_32S, canvas size) when given.
void referenceBlend(cv::Mat& canvas, const cv::Mat& picture, int x, int y, int w, int h, double r,
                    BlendMode mode, cv::Mat* opacity = nullptr);

// The photo loop: full tables over max(BW, BH), every pixel of the photo's
// bounding box visited and every skip test in order.
void plainBlend(cv::Mat& canvas, const PhotoWindowLayers& layers);

}  // namespace montaja::test
