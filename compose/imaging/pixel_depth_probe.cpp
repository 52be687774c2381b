/*
 * Reports a picture's bytes per pixel as a row pitch padded to whole 32-bit words, divided by the
 * width. Files opening with the PNG signature count 32 bits per pixel; other files count 32 or 8,
 * by whether a decoded channel exceeds one byte.
 */
#include "compose/imaging/pixel_depth_probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace montaja {
namespace {

bool hasPngSignature(const std::string& path) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  unsigned char head[8];
  return file && std::fread(head, 1, 8, file.get()) == 8 && std::memcmp(head, kSignature, 8) == 0;
}

int bitsPerPixel(const std::string& path, const cv::Mat& decoded) {
  if (hasPngSignature(path)) return 32;
  return decoded.elemSize1() > 1 ? 32 : 8;
}

}  // namespace

int probePixelDepth(const std::string& path, const cv::Mat& decoded) {
  const std::int64_t width = decoded.cols;
  // Width 3 at 8 bits: (24 + 31) / 32 = 1 word, pitch 4, result 1; at 32 bits: 3 words, pitch 12,
  // result 4.
  const std::int64_t pitch = 4 * ((width * bitsPerPixel(path, decoded) + 31) / 32);
  return static_cast<int>(pitch / width);
}

}  // namespace montaja
