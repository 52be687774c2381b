#pragma once
// HEIC and AVIF files written with libheif's encoders (HEVC, AV1), for the
// tests and the fuzzer's pictures: an 8-bit picture, or deeper samples.

#include <libheif/heif.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace montaja::test {

// Fills the interleaved RGB(A) samples (16 bits each when `bits` > 8) of
// pixel (x, y), channel c.
using HeifSample = std::function<int(int x, int y, int c)>;

// The whole file; empty when the encoder refuses.
std::vector<unsigned char> heifFile(heif_compression_format format, int width, int height,
                                    int bits, bool alpha, const HeifSample& sample);

}  // namespace montaja::test
