/*
 * Reads the picture size from one HEVC sequence parameter set NAL unit. PayloadReader yields the
 * payload's bits most significant first and drops emulation prevention bytes as it goes.
 * readHevcSps reads the fields in the SPS's own order, stepping over profile_tier_level, and stops
 * at the first read that fails. It then subtracts the conformance window, scaled by the chroma
 * subsampling, from the coded size.
 */
#include "compose/codecs/hevc_sps.h"

namespace montaja {
namespace {

// The payload's bits, a 0x03 after two zero bytes skipped; a read past the
// end fails and every later read fails too.
class PayloadReader {
 public:
  PayloadReader(const unsigned char* nal, std::size_t count) : data_(nal), count_(count) {}

  // bit_ starts at 8, so the first call fetches a byte; n may be up to 64.
  bool bits(int n, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
      if (bit_ == 8 && !nextByte()) return false;
      value = value << 1 | ((byte_ >> (7 - bit_++)) & 1);
    }
    return true;
  }
  bool skip(int n) {
    std::uint64_t ignored = 0;
    // Taken in pieces of 32 so that each piece fits in `ignored`.
    for (; n > 32; n -= 32) {
      if (!bits(32, ignored)) return false;
    }
    return bits(n, ignored);
  }
  // Unsigned Exp-Golomb.
  bool ue(std::uint64_t& value) {
    int zeros = 0;
    // The loop also ends when a read fails, which failed_ tells apart from a 1 bit. Example: 00101
    // gives two zeros and rest 01, so the value is 3 + 1 = 4.
    for (std::uint64_t bit = 0; bits(1, bit) && bit == 0;) {
      if (++zeros > 32) return false;
    }
    std::uint64_t rest = 0;
    if (failed_ || !bits(zeros, rest)) return false;
    value = (std::uint64_t{1} << zeros) - 1 + rest;
    return true;
  }

 private:
  bool nextByte() {
    // After two zero bytes, a 0x03 is dropped and the zero count restarts: 00 00 03 01 reads as 00
    // 00 01.
    if (zeros_ >= 2 && at_ < count_ && data_[at_] == 3) ++at_, zeros_ = 0;
    if (at_ >= count_) return failed_ = true, false;
    byte_ = data_[at_++];
    zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
    bit_ = 0;
    return true;
  }

  const unsigned char* data_;
  std::size_t count_;
  std::size_t at_ = 2;  // after the NAL unit header
  unsigned char byte_ = 0;
  int bit_ = 8, zeros_ = 0;
  bool failed_ = false;
};

// profile_tier_level with its profile, for `subLayers` - 1 sub-layers.
bool skipProfileTierLevel(PayloadReader& in, int subLayers) {
  // The general profile (88 bits) and level (8).
  if (!in.skip(96)) return false;
  // Eight entries are enough: readHevcSps allows at most 7 sub-layers.
  bool profile[8] = {}, level[8] = {};
  for (int i = 0; i + 1 < subLayers; ++i) {
    std::uint64_t flags = 0;
    if (!in.bits(2, flags)) return false;
    profile[i] = flags & 2;
    level[i] = flags & 1;
  }
  // Two reserved bits stand in for each missing pair of flags up to eight pairs. With 3
  // sub-layers, 2 pairs are read and 6 are reserved, which is 12 bits.
  if (subLayers > 1 && !in.skip(2 * (9 - subLayers))) return false;
  for (int i = 0; i + 1 < subLayers; ++i) {
    if ((profile[i] && !in.skip(88)) || (level[i] && !in.skip(8))) return false;
  }
  return true;
}

}  // namespace

bool readHevcSps(const unsigned char* nal, std::size_t count, HevcPictureSize& size) {
  PayloadReader in(nal, count);
  std::uint64_t subLayersMinus1 = 0, id = 0, chroma = 0, separate = 0, window = 0;
  // The 4 bits skipped are the parameter set id, and the 1 bit is the temporal nesting flag.
  // separate_colour_plane_flag is present only for 4:4:4.
  if (!in.skip(4) || !in.bits(3, subLayersMinus1) || !in.skip(1) || subLayersMinus1 > 6 ||
      !skipProfileTierLevel(in, static_cast<int>(subLayersMinus1) + 1) || !in.ue(id) ||
      !in.ue(chroma) || chroma > 3 || (chroma == 3 && !in.bits(1, separate)) ||
      !in.ue(size.codedWidth) || !in.ue(size.codedHeight) || !in.bits(1, window)) {
    return false;
  }
  // The window's offsets count chroma samples.
  const std::uint64_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1, unitY = chroma == 1 ? 2 : 1;
  std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (window && (!in.ue(left) || !in.ue(right) || !in.ue(top) || !in.ue(bottom))) return false;
  // Example: 4:2:0 coded at 1920 x 1088 with a bottom offset of 4 gives cropY 8 and a height of
  // 1080.
  const std::uint64_t cropX = unitX * (left + right), cropY = unitY * (top + bottom);
  // A window covering the whole picture fails here, which also keeps the subtraction from
  // wrapping.
  if (cropX >= size.codedWidth || cropY >= size.codedHeight) return false;
  size.width = size.codedWidth - cropX;
  size.height = size.codedHeight - cropY;
  return true;
}

}  // namespace montaja
