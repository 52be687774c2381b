#pragma once
// Colour management: a picture converted from the colour profile it
// carries to sRGB, and the sRGB profile a colour-managed page carries.
// Relative colorimetric intent with black-point compensation, by lcms2.

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/colour/matrix_shaper.h"
#include "compose/decode/picture_header.h"

namespace montaja {

// Why the ICC profile `icc` is not honoured for pixels the file stores as
// `stored`: it cannot be read within bounds (lcms_handles.h), or its colour
// space is not the stored one (a grey profile on a colour picture, an RGB
// one on CMYK inks...); empty when it is honoured.
std::string profileRefusal(const std::vector<unsigned char>& icc, StoredColour stored);

// Converts `image` (blue, green, red, with or without alpha, or grey; 8 or
// 16 bits per sample), whose file stores it as `stored`, from the ICC
// profile `icc` to sRGB (a grey picture to grey with sRGB's tone curve; a
// stored grey decoded as three alike channels, and alpha, to three); alpha
// is kept. A converted picture comes out at 8 bits, rounded by lcms2; one
// with sRGB's profile keeps its very samples and depth. False, with the
// reason in `why` and the image untouched, when the profile is refused
// (profileRefusal) or does not fit the picture's channels.
bool convertToSrgb(cv::Mat& image, const std::vector<unsigned char>& icc, StoredColour stored,
                   std::string& why);

// The tables convertToSrgb converts an 8-bit colour picture from `icc`
// with, for a caller that converts rows as they come: null when it would
// take another way (the profile refused for RGB pixels, sRGB's, or one that
// lcms2 converts by a table rather than its matrix).
std::unique_ptr<MatrixShaper> matrixShaperFor(const std::vector<unsigned char>& icc);

// Converts CMYK ink samples of 8 or 16 bits (`inverted`: 0 is full ink, as
// Adobe stores them) from the CMYK profile `icc` to sRGB blue, green, red in `bgr`,
// through the profile's connection space (convert_through_pcs.h). False,
// with the reason in `why`, when the profile is refused for CMYK pixels.
bool convertInksToSrgb(const cv::Mat& inks, bool inverted, const std::vector<unsigned char>& icc,
                       cv::Mat& bgr, std::string& why);

// The sRGB profile a page declares its colours in: the same bytes on every
// run and platform.
const std::vector<unsigned char>& srgbProfileBytes();

}  // namespace montaja
