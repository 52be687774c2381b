#pragma once
// Colour management: a picture converted from the colour profile it
// carries to sRGB, and the sRGB profile a colour-managed page carries.
// Relative colorimetric intent with black-point compensation, by lcms2.

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/imaging/matrix_shaper.h"

namespace montaja {

// Converts `image` (blue, green, red, with or without alpha, or grey; 8 or
// 16 bits per sample) in place from the ICC profile `icc` to sRGB (a grey
// picture to grey with sRGB's tone curve); alpha is kept. False, with the
// reason in `why` and the image untouched, when the profile cannot be read
// or does not fit the picture's channels.
bool convertToSrgb(cv::Mat& image, const std::vector<unsigned char>& icc, std::string& why);

// The tables convertToSrgb converts an 8-bit colour picture from `icc`
// with, for a caller that converts rows as they come: null when it would
// take another way (the profile unreadable, sRGB's, or no matrix-shaper one).
std::unique_ptr<MatrixShaper> matrixShaperFor(const std::vector<unsigned char>& icc);

// Converts CMYK ink samples (`inverted`: 0 is full ink, as Adobe stores
// them) from the CMYK profile `icc` to sRGB blue, green, red in `bgr`. The
// transform is precalculated on a fine grid: the default one strays up to
// 15 levels from lcms2's exact transform at the gamut's edge. False, with
// the reason in `why`, when the profile cannot be read or is no CMYK one.
bool convertInksToSrgb(const cv::Mat& inks, bool inverted, const std::vector<unsigned char>& icc,
                       cv::Mat& bgr, std::string& why);

// Whether the ICC profile's header names CMYK as its colour space.
bool isCmykProfile(const std::vector<unsigned char>& icc);

// The sRGB profile a page declares its colours in: the same bytes on every
// run and platform.
const std::vector<unsigned char>& srgbProfileBytes();

}  // namespace montaja
