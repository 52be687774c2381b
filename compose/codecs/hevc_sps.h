#pragma once
// The picture an HEVC sequence parameter set makes its decoder allocate and
// give, read from the NAL unit as a decoder reads it (emulation prevention
// bytes removed), so that a HEIF item's coded size can be held against the
// size it declares before any decoder sees the stream.

#include <cstddef>
#include <cstdint>

namespace montaja {

struct HevcPictureSize {
  std::uint64_t codedWidth = 0, codedHeight = 0;  // the luma samples decoded
  std::uint64_t width = 0, height = 0;            // what the conformance window keeps
};

// `nal` is one whole SPS NAL unit, its two header bytes first. False when
// it is cut short or says what no SPS can: more than 7 sub-layers, a
// chroma format above 3, an Exp-Golomb code of more than 32 bits, a window
// that crops the whole picture.
bool readHevcSps(const unsigned char* nal, std::size_t count, HevcPictureSize& size);

}  // namespace montaja
