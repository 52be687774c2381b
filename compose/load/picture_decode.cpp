#include "compose/load/picture_decode.h"

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "compose/base/log_line.h"
#include "compose/base/memory_policy.h"
#include "compose/codecs/library_codecs.h"
#include "compose/decode/direct_codecs.h"
#include "compose/decode/jpeg_decode.h"
#include "compose/decode/png_decode.h"
#include "compose/decode/tiff_inks.h"

namespace montaja {
namespace {

// The picture at 1/shrink of its size, sides rounded up as a JPEG decoder
// scaling while it decodes gives them.
cv::Mat shrunk(const cv::Mat& image, int shrink) {
  if (shrink == 1 || image.empty()) return image;
  cv::Mat smaller;
  cv::resize(image, smaller, cv::Size((image.cols + shrink - 1) / shrink,
                                      (image.rows + shrink - 1) / shrink),
             0, 0, cv::INTER_AREA);
  return smaller;
}

// The image library's decode of `size` bytes at `data`.
cv::Mat libraryPixels(const unsigned char* data, std::size_t size, int flags, int shrink) {
  // The library's decoders write their own notes on standard error.
  if (RecordingConsole::active()) throw UnrecordableStep();
  const cv::Mat bytes(1, static_cast<int>(size), CV_8U, const_cast<unsigned char*>(data));
  return shrunk(libraryDecode(bytes, flags), shrink);
}

// Decoding the bytes gives the pixels a decode of the file gives. JPEG and
// PNG go to their direct decoders, which give the general decoder's pixels
// without its colour-order passes.
cv::Mat decode(const Picture& picture, int flags) {
  const unsigned char* data = picture.file.data.get();
  const std::size_t size = picture.file.size;
  if (picture.heif) {
    preferOrdinaryPages();
    std::string why;
    const cv::Mat image = libraryHeifDecode(data, size, why);
    if (image.empty()) noteLine(picture.path, why);
    return shrunk(image, picture.options.shrink);
  }
  if (directCodecs()) {
    const DecodedForm form =
        flags == cv::IMREAD_UNCHANGED ? DecodedForm::kAsStored : DecodedForm::kColour;
    const int shrink = picture.options.shrink;
    if (isFormat(picture.header, "JPEG")) return decodeJpeg(data, size, form, shrink);
    if (isFormat(picture.header, "PNG")) return shrunk(decodePng(data, size, form), shrink);
  }
  return libraryPixels(data, size, flags, picture.options.shrink);
}

}  // namespace

bool isFormat(const PictureHeader& header, const char* format) {
  return header.format && std::strcmp(header.format, format) == 0;
}

cv::Mat decodeAsStored(const Picture& picture) { return decode(picture, cv::IMREAD_UNCHANGED); }

cv::Mat decodeTiffInks(const Picture& picture) {
  const std::vector<unsigned char> bytes =
      tiffInksAsColour(picture.file.data.get(), picture.file.size);
  if (bytes.empty()) return cv::Mat();
  cv::Mat inks = libraryPixels(bytes.data(), bytes.size(), cv::IMREAD_UNCHANGED, picture.options.shrink);
  if (inks.channels() != 4) return cv::Mat();
  // Handed over as blue, green, red, alpha: yellow, magenta, cyan, black.
  cv::cvtColor(inks, inks, cv::COLOR_BGRA2RGBA);
  return inks;
}

cv::Mat decodeInColour(const Picture& picture) {
  return decode(picture, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
}

}  // namespace montaja
