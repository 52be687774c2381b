#pragma once
// Which decoder reads a picture's bytes: a HEIF picture libheif's, JPEG and
// PNG the direct decoders while they are on (direct_codecs.h), every other
// format the image library's. All decode at 1/shrink of the picture's size
// (picture.options.shrink). None turns the picture by its EXIF data: that
// is the loader's own last step.

#include <opencv2/core.hpp>

#include "compose/decode/picture_header.h"
#include "compose/load/picture_file.h"

namespace montaja {

// Whether the header names `format` ("JPEG", "PNG", ...).
bool isFormat(const PictureHeader& header, const char* format);

// The pixels a decode of the file gives, as the image library gives them
// with cv::IMREAD_UNCHANGED, and with cv::IMREAD_COLOR |
// cv::IMREAD_IGNORE_ORIENTATION. Empty when the bytes cannot be decoded
// (a HEIF picture's reason noted on standard error). Throws
// UnrecordableStep where the image library would write on the console while
// it is being recorded, and what the library throws.
cv::Mat decodeAsStored(const Picture& picture);
cv::Mat decodeInColour(const Picture& picture);

// A CMYK TIFF's inks as stored (tiff_inks.h): cyan, magenta, yellow, black,
// 0 for no ink, at 8 or 16 bits. Empty when the file is no plain CMYK TIFF
// or does not decode. Throws as decodeAsStored.
cv::Mat decodeTiffInks(const Picture& picture);

}  // namespace montaja
