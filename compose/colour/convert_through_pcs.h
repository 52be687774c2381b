#pragma once
// Colour management's general path, for what the matrix path does not take
// (CMYK inks, 16-bit samples, profiles converted by a table): lcms2 takes
// the samples to the profile's own connection space (Lab for inks, else
// XYZ) on a fine precalculated grid, the profile's input curves kept ahead of it, and each
// pixel goes from there to sRGB here: black-point compensation, sRGB's
// matrix, clipping and sRGB's curve. The grid so interpolates what the
// profile's own tables interpolate, never clipped, and the clip comes where
// lcms2's exact transform has it; precalculated straight to sRGB, the grid
// interpolates across the gamut's edge and strays up to 17 levels.

#include <lcms2.h>

#include <opencv2/core.hpp>

namespace montaja {

// `image` in lcms2's `format` (its channels and depth), from the profile
// `input`, into `bgr`: 8-bit blue, green, red, and the alpha of a format
// that has one (rounded to 8 bits as lcms2 rounds). Rows on every core.
// `bgr` may be `image` itself; where it has the result's size and type
// already, its own pixels are written (cv::Mat::create). False when lcms2
// cannot build the transform; `bgr` is then untouched.
bool convertThroughPcs(cmsHPROFILE input, const cv::Mat& image, cmsUInt32Number format,
                       cv::Mat& bgr);

}  // namespace montaja
