/*
 * Models the row pitch the platform decoder would give a one-channel picture: 32 bits per pixel
 * for a PNG or deep samples, else 8, rounded up to whole 32-bit words, then divided by the width.
 */
#include "compose/decode/pixel_depth_probe.h"

#include <cstdint>
#include <cstring>

namespace montaja {
namespace {

bool hasPngSignature(const unsigned char* file, std::size_t count) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return count >= 8 && std::memcmp(file, kSignature, 8) == 0;
}

int bitsPerPixel(const unsigned char* file, std::size_t count, std::size_t sampleBytes) {
  if (hasPngSignature(file, count)) return 32;
  return sampleBytes > 1 ? 32 : 8;
}

}  // namespace

int probePixelDepth(const unsigned char* file, std::size_t count, int width,
                    std::size_t sampleBytes) {
  // Example: width 3 at 8 bits gives 4 * ((24 + 31) / 32) = 4 bytes, and 4 / 3 = 1.
  const std::int64_t pitch =
      4 * ((std::int64_t{width} * bitsPerPixel(file, count, sampleBytes) + 31) / 32);
  return static_cast<int>(pitch / width);
}

}  // namespace montaja
