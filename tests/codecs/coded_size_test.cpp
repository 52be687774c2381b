// The readers that hold a HEIF item's coded stream against the size it
// declares: an HEVC SPS's picture size, an AV1 sequence header's largest
// frame, and the streams they are found in; and the bounded byte reads
// under them.

#include "compose/codecs/heif_coded_size.h"
#include "compose/codecs/hevc_sps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compose/base/bounded_bytes.h"
#include "compose/codecs/av1_sequence_header.h"
#include "tests/support/heif_samples.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What an SPS says, up to its conformance window, and a few fields after.
struct Sps {
  int subLayers = 1;
  bool subLayerProfile = false, subLayerLevel = false;  // every sub-layer's
  int chroma = 1;
  std::uint64_t width = 64, height = 64;
  std::uint64_t window[4] = {};  // left, right, top, bottom, in chroma samples
};

Bytes spsUnit(const Sps& sps) {
  test::HevcBits bits;
  bits.put(0, 4);  // its video parameter set
  bits.put(sps.subLayers - 1, 3);
  bits.put(1, 1);
  // The general profile and level, all zeros: the NAL unit needs
  // emulation prevention bytes there.
  bits.put(0, 48);
  bits.put(0, 48);
  for (int i = 1; i < sps.subLayers; ++i) bits.put(sps.subLayerProfile * 2 + sps.subLayerLevel, 2);
  if (sps.subLayers > 1) bits.put(0, 2 * (9 - sps.subLayers));
  for (int i = 1; i < sps.subLayers; ++i) {
    if (sps.subLayerProfile) bits.put(0x3FFFFFFFFFull, 40), bits.put(0x2AAAAAAAAAAull, 48);
    if (sps.subLayerLevel) bits.put(0xB4, 8);
  }
  bits.putUe(0);  // its id
  bits.putUe(sps.chroma);
  if (sps.chroma == 3) bits.put(0, 1);
  bits.putUe(sps.width);
  bits.putUe(sps.height);
  const bool window = sps.window[0] || sps.window[1] || sps.window[2] || sps.window[3];
  bits.put(window, 1);
  for (int i = 0; window && i < 4; ++i) bits.putUe(sps.window[i]);
  bits.putUe(0);  // the luma depth, less 8
  bits.putUe(0);
  return bits.nal(33);
}

TEST(HevcSps, GivesTheCodedSizeAndWhatItsWindowKeeps) {
  const struct {
    const char* name;
    Sps sps;
    std::uint64_t width, height;
  } cases[] = {
      {"no window", {}, 64, 64},
      // 4:2:0 counts the window in chroma samples both ways, 4:2:2 across.
      {"4:2:0, 1080 lines", {1, false, false, 1, 1920, 1088, {0, 0, 0, 4}}, 1920, 1080},
      {"4:2:2", {1, false, false, 2, 64, 64, {1, 2, 1, 2}}, 58, 61},
      {"4:4:4", {1, false, false, 3, 64, 64, {1, 2, 1, 2}}, 61, 61},
      {"grey", {1, false, false, 0, 64, 64, {0, 3, 0, 5}}, 61, 59},
      {"sub-layers with profiles and levels", {3, true, true, 1, 640, 480, {0, 0, 0, 0}}, 640, 480},
      {"sub-layers with levels", {7, false, true, 1, 640, 480, {0, 0, 0, 0}}, 640, 480},
      {"sub-layers without either", {2, false, false, 1, 640, 480, {0, 0, 0, 0}}, 640, 480},
      {"the largest sizes", {1, false, false, 1, 0xFFFFFFFFull, 65536, {0, 0, 0, 0}}, 0xFFFFFFFFull, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes nal = spsUnit(c.sps);
    HevcPictureSize size;
    ASSERT_TRUE(readHevcSps(nal.data(), nal.size(), size));
    EXPECT_EQ(size.codedWidth, c.sps.width);
    EXPECT_EQ(size.codedHeight, c.sps.height);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(HevcSps, RefusesWhatNoSpsSays) {
  Sps crops;
  crops.window[1] = 32;  // 64 samples of 64
  Sps chroma;
  chroma.chroma = 4;
  Sps layers;
  layers.subLayers = 8;
  const Bytes whole = spsUnit(Sps());
  // An Exp-Golomb code of 33 zeros and more, where the width is.
  Bytes endless(whole.begin(), whole.begin() + 18);
  endless.insert(endless.end(), {0x80, 0, 0, 3, 0, 0, 3, 0, 0, 0x80});
  const struct {
    const char* name;
    Bytes nal;
  } cases[] = {
      {"a window over the whole width", spsUnit(crops)},
      {"chroma format 4", spsUnit(chroma)},
      {"eight sub-layers", spsUnit(layers)},
      {"cut inside the profile", Bytes(whole.begin(), whole.begin() + 10)},
      {"cut before the window", Bytes(whole.begin(), whole.end() - 3)},
      {"a code too long", endless},
      {"nothing", Bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HevcPictureSize size;
    EXPECT_FALSE(readHevcSps(c.nal.data(), c.nal.size(), size));
  }
}

// An hvcC body: its 22 bytes, NAL unit sizes in `sizeBytes`, then one array
// of each type given.
Bytes hvcC(const std::vector<std::pair<int, std::vector<Bytes>>>& arrays, int sizeBytes = 4) {
  Bytes body(21, 0);
  body[0] = 1;
  body.push_back(static_cast<unsigned char>(0xFC | (sizeBytes - 1)));
  body.push_back(static_cast<unsigned char>(arrays.size()));
  for (const auto& array : arrays) {
    body.push_back(static_cast<unsigned char>(0x80 | array.first));
    body.push_back(0);
    body.push_back(static_cast<unsigned char>(array.second.size()));
    for (const Bytes& unit : array.second) {
      body.push_back(static_cast<unsigned char>(unit.size() >> 8));
      body.push_back(static_cast<unsigned char>(unit.size()));
      body.insert(body.end(), unit.begin(), unit.end());
    }
  }
  return body;
}

// NAL units, each after its size in four bytes.
Bytes framed(const std::vector<Bytes>& units) {
  Bytes out;
  for (const Bytes& unit : units) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(unit.size() >> shift));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

std::string hevcRefusal(const Bytes& config, const Bytes& data) {
  return codedSizeRefusal("hvc1", BoundedBytes(config.data(), config.size()),
                          BoundedBytes(data.data(), data.size()), 64, 64);
}

TEST(HeifCodedSize, EveryHevcSpsTheDecoderIsGivenMustMakeTheDeclaredSize) {
  Sps large;
  large.width = large.height = 16384;
  Sps window;
  window.width = window.height = 128;
  window.window[1] = window.window[3] = 32;
  const Bytes own = spsUnit(Sps()), vast = spsUnit(large), cropped = spsUnit(window);
  const Bytes pps = {34 << 1, 1, 0xC1};
  const Bytes slice = {19 << 1, 1, 0xAF, 0x00};
  const std::string larger = " is coded as 16384 x 16384 pixels, not the 64 x 64 it declares";
  Bytes cutArray = hvcC({{33, {own}}});
  cutArray.pop_back();
  const struct {
    const char* name;
    Bytes config, data;
    std::string refusal;
  } cases[] = {
      {"one SPS of the size", hvcC({{33, {own}}, {34, {pps}}}), framed({slice}), ""},
      {"an SPS twice, of the size", hvcC({{33, {own, own}}}), framed({slice}), ""},
      {"a larger SPS second", hvcC({{33, {own, vast}}}), framed({slice}), larger},
      {"a larger SPS in the PPS array", hvcC({{33, {own}}, {34, {vast}}}), framed({slice}), larger},
      {"a larger SPS in the data", hvcC({{33, {own}}}), framed({vast, slice}), larger},
      {"an SPS in the data alone", hvcC({}), framed({own, slice}), ""},
      // The decoder is given no unit past one cut short.
      {"a larger SPS past a cut unit", hvcC({{33, {own}}}), framed({slice}) + Bytes{0, 0, 0, 9, 1} + framed({vast}),
       ""},
      {"a window cropping 64", hvcC({{33, {cropped}}}), Bytes(),
       " is coded as 128 x 128 pixels, cropped to the 64 x 64 it declares; montaja reads no crop of 64 "
       "pixels or more"},
      {"no SPS", hvcC({{34, {pps}}}), framed({slice}), "'s HEVC stream holds no sequence parameter set"},
      {"an SPS cut short", hvcC({{33, {Bytes(own.begin(), own.begin() + 12)}}}), Bytes(),
       "'s HEVC sequence parameter set cannot be read"},
      {"two-byte unit sizes", hvcC({{33, {own}}}, 2), Bytes(),
       "'s HEVC decoder configuration gives NAL unit sizes in 2 bytes; montaja's decoder reads them in 4"},
      {"an array cut short", cutArray, Bytes(),
       "'s HEVC decoder configuration (hvcC) is cut short"},
      {"no arrays at all", Bytes(20, 0), Bytes(), "'s HEVC decoder configuration (hvcC) is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hevcRefusal(c.config, c.data), c.refusal);
  }
}

// A reduced still picture's sequence header OBU, with its size field.
Bytes av1SequenceHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<bool> bits;
  auto put = [&](std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  put(0, 3);  // profile 0
  put(1, 1);  // a still picture
  put(1, 1);  // with the reduced header
  put(0, 5);  // its level
  put(15, 4), put(15, 4);  // 16-bit sizes
  put(width - 1, 16), put(height - 1, 16);
  put(0, 3);  // no 128-sample superblocks, filter intra or intra edge filter
  put(0, 3);  // no superres, CDEF or loop restoration
  put(0, 3);  // 8 bits, colour, no colour description
  put(0, 1), put(0, 2), put(0, 1);  // studio range, chroma position, one delta q
  put(0, 1);  // no film grain
  put(1, 1);  // trailing bits
  while (bits.size() % 8) bits.push_back(false);
  Bytes obu = {0x0A, static_cast<unsigned char>(bits.size() / 8)};
  for (std::size_t at = 0; at < bits.size(); at += 8) {
    unsigned char byte = 0;
    for (int i = 0; i < 8; ++i) byte = static_cast<unsigned char>(byte << 1 | bits[at + i]);
    obu.push_back(byte);
  }
  return obu;
}

TEST(Av1SequenceHeader, GivesTheLargestFrame) {
  const Bytes obu = av1SequenceHeader(1920, 1080);
  std::uint64_t width = 0, height = 0;
  ASSERT_TRUE(readAv1SequenceHeader(obu.data(), obu.size(), width, height));
  EXPECT_EQ(width, 1920u);
  EXPECT_EQ(height, 1080u);
  // Profile 7 is none.
  Bytes damaged = obu;
  damaged[2] |= 0xE0;
  EXPECT_FALSE(readAv1SequenceHeader(damaged.data(), damaged.size(), width, height));
}

std::string av1Refusal(const Bytes& configObus, const Bytes& data) {
  Bytes config = {0x81, 0, 0x0C, 0};
  config.insert(config.end(), configObus.begin(), configObus.end());
  return codedSizeRefusal("av01", BoundedBytes(config.data(), config.size()),
                          BoundedBytes(data.data(), data.size()), 64, 64);
}

TEST(HeifCodedSize, EveryAv1SequenceHeaderMustMakeTheDeclaredSize) {
  const Bytes own = av1SequenceHeader(64, 64), vast = av1SequenceHeader(16384, 16384);
  const Bytes temporal = {0x12, 0}, frame = {0x32, 2, 0xAB, 0xCD};
  // An OBU without a size field runs to the stream's end, across the
  // configuration into the data.
  Bytes unsized = own;
  unsized[0] = 0x08;
  unsized.erase(unsized.begin() + 1);
  const std::string larger = " is coded in frames of up to 16384 x 16384 pixels, not the 64 x 64 it declares";
  const struct {
    const char* name;
    Bytes config, data;
    std::string refusal;
  } cases[] = {
      {"a header of the size", own, temporal + own + frame, ""},
      {"a larger header in the data", own, temporal + vast + frame, larger},
      {"a larger header in the configuration", vast, temporal + own + frame, larger},
      {"a header running into the data", unsized, Bytes(), ""},
      {"no header", Bytes(), temporal + frame, "'s AV1 stream holds no sequence header"},
      {"a header that cannot be read", Bytes{0x0A, 1, 0xFF}, Bytes(), "'s AV1 sequence header cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(av1Refusal(c.config, c.data), c.refusal);
  }
  const Bytes cut = {0x81, 0};
  EXPECT_EQ(codedSizeRefusal("av01", BoundedBytes(cut.data(), cut.size()), BoundedBytes(own.data(), own.size()),
                             64, 64),
            "'s AV1 decoder configuration (av1C) is cut short");
}

TEST(BoundedBytes, NumbersOfMoreThanEightBytesAreNotRead) {
  const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const BoundedBytes span(bytes, sizeof bytes);
  std::uint64_t value = 0;
  EXPECT_TRUE(span.number(0, 8, value));
  EXPECT_EQ(value, 0x0102030405060708u);
  for (int n : {9, 15, -1}) EXPECT_FALSE(span.number(0, n, value)) << n;
  EXPECT_TRUE(span.number(8, 0, value));
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace montaja
