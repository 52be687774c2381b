#pragma once
// Decodes a PNG file held in memory with libpng, set up with the same
// transforms as the image library's general decoder (cv::imdecode), so that
// both give the same type, size, pixels, libpng notes on standard error and
// failures for the same bytes: any that start with the PNG signature, which
// is how the library picks its PNG decoder.
//
// As stored: grey gives one channel; RGB and palette three, or four with a
// tRNS chunk; grey with alpha and RGBA four; 16-bit samples stay 16-bit.
// In colour: always three 8-bit channels. Channels are in blue, green, red
// (alpha) order. A damaged or cut-short file, or one over the library's size
// limits, gives an empty image.

#include <cstddef>
#include <opencv2/core.hpp>

#include "compose/decode/direct_codecs.h"

namespace montaja {

cv::Mat decodePng(const unsigned char* data, std::size_t size, DecodedForm form);

}  // namespace montaja
