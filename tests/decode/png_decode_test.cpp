// The direct PNG decoder against the library's general decoder, in both
// forms the loader asks, on files of every colour type and bit depth written
// with libpng: whole, cut short at every point, and damaged. Type, size,
// bytes and libpng's notes on standard error must be the same.

#include "compose/decode/png_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/decode/codec_comparison.h"
#include "tests/support/codec_samples.h"

namespace montaja {
namespace {

using test::Decoded;
using test::kBothForms;
using test::PngOptions;
using test::sameImage;

using Bytes = std::vector<unsigned char>;

// Both decoders, both forms. Returns whether the direct decoder gave a
// picture in every form.
bool expectSameAsLibrary(const Bytes& file, const std::string& label) {
  // Starts true and is ANDed over both forms, so a single empty result makes it false.
  bool decoded = true;
  for (const DecodedForm form : kBothForms) {
    const Decoded ours = test::decodeDirectly(decodePng, file, form);
    const Decoded library = test::decodeByLibrary(file, form);
    const std::string where =
        label + (form == DecodedForm::kAsStored ? ", as stored" : ", in colour");
    // On failing input both images are empty, and that still counts as the same.
    EXPECT_TRUE(sameImage(ours.image, library.image)) << where;
    // libpng's notes on standard error must match word for word, not merely the pixels.
    EXPECT_EQ(ours.notes, library.notes) << where;
    // An empty image from the direct decoder counts as no picture.
    decoded = decoded && !ours.image.empty();
  }
  return decoded;
}

// One generated file: colour type, bit depth, an optional tRNS chunk, and a hook that adjusts any
// other option.
struct PngCase {
  const char* name;
  int colourType;
  int bitDepth;
  bool transparency = false;
  // The default hook leaves the options unchanged.
  std::function<void(PngOptions&)> shape = [](PngOptions&) {};
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const PngCase& c) { return out << c.name; }

const auto kInterlaced = [](PngOptions& s) { s.interlaced = true; };

const PngCase kCases[] = {
    {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
    {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
    {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4},
    {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
    {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
    {"grey and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8},
    {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
    {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8},
    {"palette 2-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 2, true},
    {"palette 8-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 8, true},
    {"grey 2-bit with tRNS", PNG_COLOR_TYPE_GRAY, 2, true},
    {"grey 8-bit with tRNS", PNG_COLOR_TYPE_GRAY, 8, true},
    {"grey 16-bit with tRNS", PNG_COLOR_TYPE_GRAY, 16, true},
    {"RGB 8-bit with tRNS", PNG_COLOR_TYPE_RGB, 8, true},
    {"RGB 16-bit with tRNS", PNG_COLOR_TYPE_RGB, 16, true},
    {"interlaced RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, kInterlaced},
    {"interlaced grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, kInterlaced},
    {"interlaced grey 16-bit with tRNS", PNG_COLOR_TYPE_GRAY, 16, true, kInterlaced},
    {"interlaced RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, kInterlaced},
    {"interlaced palette 4-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, kInterlaced},
    {"interlaced 3 x 2, passes left empty", PNG_COLOR_TYPE_RGB, 8, false,
     [](PngOptions& s) { s.interlaced = true, s.width = 3, s.height = 2; }},
    {"1 x 1 RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
     [](PngOptions& s) { s.width = s.height = 1; }},
    {"1 x 1 grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false,
     [](PngOptions& s) { s.width = s.height = 1; }},
    {"1 x 29 palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false,
     [](PngOptions& s) { s.width = 1, s.height = 29; }},
    {"eXIf chunk", PNG_COLOR_TYPE_RGB, 8, false, [](PngOptions& s) { s.exif = true; }},
    {"tEXt chunk", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, [](PngOptions& s) { s.text = true; }},
};

class PngDecodeTable : public testing::TestWithParam<PngCase> {
 protected:
  void SetUp() override {
    PngOptions options;
    options.colourType = GetParam().colourType;
    options.bitDepth = GetParam().bitDepth;
    options.transparency = GetParam().transparency;
    // The hook runs after the three table fields are set, so it can override them, for example the
    // width and height of the tiny cases.
    GetParam().shape(options);
    whole = test::pngFile(options, 5);
    // An empty file would make every check below meaningless, so the test stops here.
    ASSERT_FALSE(whole.empty());
  }
  Bytes whole;
};

TEST_P(PngDecodeTable, WholeFileDecodesAsTheLibraryDoes) {
  EXPECT_TRUE(expectSameAsLibrary(whole, "whole"));
}

TEST_P(PngDecodeTable, EveryCutFailsOrDecodesAsTheLibraryDoes) {
  // From the whole signature on: shorter bytes never reach a PNG decoder.
  const std::size_t stride = std::max<std::size_t>(1, whole.size() / 200);
  // Once cut + 16 reaches the size, the step drops to 1, so the tail is cut at every byte. With
  // 1000 bytes and stride 5 the cuts are 8, 13, ..., 988, then 989 to 999.
  for (std::size_t cut = 8; cut < whole.size(); cut += cut + 16 >= whole.size() ? 1 : stride) {
    // The return value is ignored, because a cut may fail as long as the library fails the same
    // way.
    expectSameAsLibrary(Bytes(whole.begin(), whole.begin() + cut), "cut at " + std::to_string(cut));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PngDecodeTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return test::caseName(info.param.name); });

// Damaged files, on an RGBA picture with a tEXt chunk.
struct Damage {
  const char* name;
  // Takes the intact file by value and returns the damaged copy.
  std::function<Bytes(Bytes)> apply;
  // Whether the direct decoder must give no picture at all.
  bool fails;
};

std::ostream& operator<<(std::ostream& out, const Damage& d) { return out << d.name; }

std::uint32_t bigEndian(const Bytes& file, std::size_t at) {
  return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
         std::uint32_t{file[at + 2]} << 8 | file[at + 3];
}

void putBigEndian(Bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Recomputes the checksum of the chunk at `chunk`, so that libpng reads
// its damaged contents.
void fixChecksum(Bytes& file, std::size_t chunk) {
  // A chunk is a 4-byte length, a 4-byte type, the data, then a CRC over type and data. The loop
  // therefore runs from chunk + 4 to chunk + 8 + length.
  const std::size_t length = bigEndian(file, chunk);
  // This is CRC-32 as PNG defines it: all-ones start, reflected polynomial 0xEDB88320, and the
  // result inverted.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = chunk + 4; i < chunk + 8 + length; ++i) {
    crc ^= file[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  putBigEndian(file, chunk + 8 + length, ~crc);
}

// Skips IDAT's length and type fields to reach its compressed bytes.
std::size_t idatData(const Bytes& file) { return test::pngChunk(file, "IDAT") + 8; }

const Damage kDamages[] = {
    {"image data byte flipped",
     [](Bytes f) {
       // The checksum is left stale, so the chunk fails its CRC.
       f[idatData(f) + 20] ^= 0x40;
       return f;
     },
     true},
    {"image data damaged, checksum fixed",
     [](Bytes f) {
       // Thirty compressed bytes are changed, then the CRC is recomputed, so the damage gets past
       // the checksum and into decompression.
       for (std::size_t i = 10; i < 40; ++i) f[idatData(f) + i] ^= 0x33;
       fixChecksum(f, test::pngChunk(f, "IDAT"));
       return f;
     },
     true},
    {"tEXt byte flipped",
     [](Bytes f) {
       // Damage to a text chunk alone is expected to leave the picture decodable.
       f[test::pngChunk(f, "tEXt") + 10] ^= 0x01;
       return f;
     },
     false},
    {"bit depth 3, checksum fixed",
     [](Bytes f) {
       // Offset 24 is IHDR's bit depth: 8 signature + 4 length + 4 type + 4 width + 4 height. IHDR
       // starts at 8, hence fixChecksum(f, 8).
       f[24] = 3;
       fixChecksum(f, 8);
       return f;
     },
     true},
    {"2000000 wide, over libpng's limit",
     [](Bytes f) {
       // The IHDR width field sits at offset 16.
       putBigEndian(f, 16, 2000000);
       fixChecksum(f, 8);
       return f;
     },
     true},
    {"40000 x 40000, over the library's pixel limit",
     [](Bytes f) {
       putBigEndian(f, 16, 40000);
       // The height field follows the width, at offset 20.
       putBigEndian(f, 20, 40000);
       fixChecksum(f, 8);
       return f;
     },
     true},
    {"no end chunk",
     [](Bytes f) {
       // Truncates at IEND's offset, dropping that whole chunk.
       f.resize(test::pngChunk(f, "IEND"));
       return f;
     },
     true},
    {"bytes after the end chunk",
     [](Bytes f) {
       f.insert(f.end(), {1, 2, 3, 4, 5});
       return f;
     },
     false},
};

class PngDamage : public testing::TestWithParam<Damage> {};

TEST_P(PngDamage, FailsOrDecodesAsTheLibraryDoes) {
  PngOptions options;
  options.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  options.text = true;
  const Bytes damaged = GetParam().apply(test::pngFile(options, 13));
  // The direct decoder's success in both forms must be the opposite of fails.
  EXPECT_EQ(expectSameAsLibrary(damaged, GetParam().name), !GetParam().fails);
}

INSTANTIATE_TEST_SUITE_P(Files, PngDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
}  // namespace montaja
