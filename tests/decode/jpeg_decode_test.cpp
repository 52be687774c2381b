// The direct JPEG decoder against the library's general decoder reading the
// same bytes from a file, in both forms the loader asks, on files of every
// kind written with libjpeg: whole, cut short at every point (at restart
// markers, that is at MCU row boundaries, too) and damaged. Type, size,
// bytes and standard error must be the same.

#include "compose/decode/jpeg_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/decode/codec_comparison.h"
#include "tests/support/codec_samples.h"
#include "tests/support/exif_bytes.h"

namespace montaja {
namespace {

using test::Decoded;
using test::JpegOptions;
using test::kBothForms;
using test::sameImage;

using Bytes = std::vector<unsigned char>;

Decoded direct(const Bytes& file, DecodedForm form) {
  return test::decodeDirectly(
      [](const unsigned char* data, std::size_t size, DecodedForm form) {
        return decodeJpeg(data, size, form);
      },
      file, form);
}

const char* formName(DecodedForm form) {
  return form == DecodedForm::kAsStored ? "as stored" : "in colour";
}

// Both decoders on one file, both forms. Returns whether the direct decoder
// gave a picture in either form.
bool expectSameAsLibrary(const Bytes& file, const std::string& label) {
  bool decoded = false;
  for (const DecodedForm form : kBothForms) {
    const Decoded ours = direct(file, form), library = test::decodeFileByLibrary(file, form);
    const std::string where = label + ", " + formName(form);
    EXPECT_EQ(ours.notes, library.notes) << where;
    EXPECT_TRUE(sameImage(ours.image, library.image)) << where;
    decoded = decoded || !ours.image.empty();
  }
  return decoded;
}

// A grey picture's colour decode is its stored decode in three channels.
void expectGreyCopiesIntoColour(const Bytes& file, const std::string& label) {
  const Decoded grey = direct(file, DecodedForm::kAsStored);
  const Decoded colour = direct(file, DecodedForm::kColour);
  EXPECT_EQ(colour.notes, grey.notes) << label;
  cv::Mat copied;
  if (!grey.image.empty()) cv::cvtColor(grey.image, copied, cv::COLOR_GRAY2BGR);
  EXPECT_TRUE(sameImage(colour.image, copied)) << label;
}

// The cut lengths tried, from the whole signature on (shorter bytes never
// reach a JPEG decoder): every one for small files, else about 150 spread
// over the file; the last few bytes; and both sides of every restart marker.
std::set<std::size_t> cutsOf(const Bytes& file) {
  std::set<std::size_t> cuts;
  const std::size_t stride = std::max<std::size_t>(1, file.size() / 150);
  for (std::size_t cut = 3; cut < file.size(); cut += stride) cuts.insert(cut);
  for (std::size_t back = 1; back <= 4 && back < file.size(); ++back)
    cuts.insert(file.size() - back);
  for (std::size_t at = 2; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] >= 0xD0 && file[at + 1] <= 0xD7) {
      cuts.insert(at);
      cuts.insert(at + 2);
    }
  }
  return cuts;
}

struct JpegCase {
  const char* name;
  std::function<void(JpegOptions&)> shape;
  bool decodable = true;
};

std::ostream& operator<<(std::ostream& out, const JpegCase& c) { return out << c.name; }

const JpegCase kCases[] = {
    {"4:2:0", [](JpegOptions&) {}},
    {"4:4:4", [](JpegOptions& s) { s.lumaH = s.lumaV = 1; }},
    {"4:2:2", [](JpegOptions& s) { s.lumaH = 2, s.lumaV = 1; }},
    {"4:4:0", [](JpegOptions& s) { s.lumaH = 1, s.lumaV = 2; }},
    {"4:1:1", [](JpegOptions& s) { s.lumaH = 4, s.lumaV = 1; }},
    {"progressive 4:2:0", [](JpegOptions& s) { s.progressive = true; }},
    {"progressive 4:4:4", [](JpegOptions& s) { s.progressive = true, s.lumaH = s.lumaV = 1; }},
    {"restart every MCU row 4:2:0", [](JpegOptions& s) { s.restartRows = 1; }},
    {"restart every MCU row 4:4:4",
     [](JpegOptions& s) { s.restartRows = 1, s.lumaH = s.lumaV = 1; }},
    {"restart every two MCU rows, progressive",
     [](JpegOptions& s) { s.restartRows = 2, s.progressive = true; }},
    {"arithmetic", [](JpegOptions& s) { s.arithmetic = true; }},
    {"arithmetic progressive", [](JpegOptions& s) { s.arithmetic = true, s.progressive = true; }},
    {"arithmetic with restarts", [](JpegOptions& s) { s.arithmetic = true, s.restartRows = 1; }},
    {"optimized Huffman tables", [](JpegOptions& s) { s.optimized = true; }},
    {"one scan per component", [](JpegOptions& s) { s.scanPerComponent = true; }},
    {"RGB stored as RGB", [](JpegOptions& s) { s.stored = JCS_RGB; }},
    {"grey", [](JpegOptions& s) { s.stored = JCS_GRAYSCALE; }},
    {"grey progressive", [](JpegOptions& s) { s.stored = JCS_GRAYSCALE, s.progressive = true; }},
    {"grey with restarts", [](JpegOptions& s) { s.stored = JCS_GRAYSCALE, s.restartRows = 1; }},
    {"grey arithmetic", [](JpegOptions& s) { s.stored = JCS_GRAYSCALE, s.arithmetic = true; }},
    {"CMYK", [](JpegOptions& s) { s.stored = JCS_CMYK; }},
    {"CMYK progressive", [](JpegOptions& s) { s.stored = JCS_CMYK, s.progressive = true; }},
    {"CMYK with restarts", [](JpegOptions& s) { s.stored = JCS_CMYK, s.restartRows = 1; }},
    {"YCCK", [](JpegOptions& s) { s.stored = JCS_YCCK; }},
    {"YCCK 4:4:4", [](JpegOptions& s) { s.stored = JCS_YCCK, s.lumaH = s.lumaV = 1; }},
    {"two components", [](JpegOptions& s) { s.stored = JCS_UNKNOWN; }, false},
    {"1 x 1", [](JpegOptions& s) { s.width = s.height = 1; }},
    {"1 x 1 grey", [](JpegOptions& s) { s.width = s.height = 1, s.stored = JCS_GRAYSCALE; }},
    {"1 x 1 CMYK", [](JpegOptions& s) { s.width = s.height = 1, s.stored = JCS_CMYK; }},
    {"2 x 1", [](JpegOptions& s) { s.width = 2, s.height = 1; }},
    {"1 x 37", [](JpegOptions& s) { s.width = 1, s.height = 37; }},
    {"37 x 1", [](JpegOptions& s) { s.width = 37, s.height = 1; }},
    {"16 x 16, whole MCUs", [](JpegOptions& s) { s.width = s.height = 16; }},
    {"17 x 15 4:1:1",
     [](JpegOptions& s) { s.width = 17, s.height = 15, s.lumaH = 4, s.lumaV = 1; }},
    {"quality 100", [](JpegOptions& s) { s.quality = 100; }},
    {"quality 5", [](JpegOptions& s) { s.quality = 5; }},
    {"EXIF orientation 6 before the frame",
     [](JpegOptions& s) { s.app1 = test::orientationPayload(false, 6); }},
    {"wide, restart every MCU row",
     [](JpegOptions& s) { s.width = 300, s.height = 70, s.restartRows = 1; }},
};

class JpegDecodeTable : public testing::TestWithParam<JpegCase> {
 protected:
  void SetUp() override {
    GetParam().shape(options);
    whole = test::jpegFile(options, 7);
    ASSERT_FALSE(whole.empty());
  }
  bool grey() const { return options.stored == JCS_GRAYSCALE; }

  JpegOptions options;
  Bytes whole;
};

TEST_P(JpegDecodeTable, WholeFileDecodesAsTheLibraryDoes) {
  EXPECT_EQ(expectSameAsLibrary(whole, "whole"), GetParam().decodable);
  if (grey()) expectGreyCopiesIntoColour(whole, "whole");
}

TEST_P(JpegDecodeTable, EveryCutDecodesAsTheLibraryDoes) {
  // Between the scans of a multi-scan file lie tables, which fail when cut.
  const bool oneScan = test::jpegScanData(whole, 2) == std::string::npos;
  std::size_t firstDecoded = 0;
  for (const std::size_t cut : cutsOf(whole)) {
    const Bytes head(whole.begin(), whole.begin() + cut);
    const std::string label =
        "cut at " + std::to_string(cut) + " of " + std::to_string(whole.size());
    const bool decoded = expectSameAsLibrary(head, label);
    // Once a cut of a one-scan file decodes, every longer one does.
    if (decoded && firstDecoded == 0) firstDecoded = cut;
    EXPECT_TRUE(decoded || firstDecoded == 0 || !oneScan)
        << label << " fails after " << firstDecoded << " decoded";
    if (grey()) expectGreyCopiesIntoColour(head, label);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegDecodeTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return test::caseName(info.param.name); });

// A customer's interrupted upload: libjpeg warns and decodes the rest as if
// the file ended there, grey where no data came (a progressive picture
// keeps what its scans so far gave), never failing where the file decodes.
TEST(JpegDecode, CutFilesDecodeAsTheFileDoes) {
  JpegOptions baseline, progressive, grey;
  progressive.progressive = true;
  grey.stored = JCS_GRAYSCALE;
  const Bytes photo = test::jpegFile(baseline, 3), layered = test::jpegFile(progressive, 3),
              greyPhoto = test::jpegFile(grey, 3);
  ASSERT_NE(test::jpegScanData(layered, 3), std::string::npos);
  const struct {
    const char* name;
    Bytes file;
    bool greyBottom;  // the last row is the grey of no data
  } cases[] = {
      {"baseline cut mid-scan", Bytes(photo.begin(), photo.begin() + photo.size() * 6 / 10), true},
      {"progressive cut in a later scan",
       Bytes(layered.begin(), layered.begin() + test::jpegScanData(layered, 3) + 20), false},
      {"cut right after the scan header",
       Bytes(photo.begin(), photo.begin() + test::jpegScanData(photo, 1)), true},
      {"grey cut right after the scan header",
       Bytes(greyPhoto.begin(), greyPhoto.begin() + test::jpegScanData(greyPhoto, 1)), true},
  };
  for (const auto& c : cases) {
    expectSameAsLibrary(c.file, c.name);
    for (const DecodedForm form : kBothForms) {
      const Decoded ours = direct(c.file, form);
      const std::string where = std::string(c.name) + ", " + formName(form);
      EXPECT_EQ(ours.notes, "Premature end of JPEG file\n") << where;
      ASSERT_FALSE(ours.image.empty()) << where;
      if (!c.greyBottom) continue;
      const cv::Mat last = ours.image.row(ours.image.rows - 1);
      EXPECT_EQ(cv::countNonZero(last.reshape(1) != 128), 0) << where;
    }
  }
}

// Damaged files: the notes libjpeg writes (its first warning of a decode)
// and the failures must be the library's too.
struct Damage {
  const char* name;
  std::function<Bytes(Bytes)> apply;
  bool decodes;
  bool warns = false;  // libjpeg surely writes a warning
};

std::size_t frameHeader(const Bytes& file) { return test::jpegMarker(file, 0xC0); }

Bytes withoutHuffmanTables(const Bytes& file) {
  Bytes out(file.begin(), file.begin() + 2);
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
    const std::size_t length = 2 + (file[at + 2] << 8 | file[at + 3]);
    if (file[at + 1] != 0xC4) out.insert(out.end(), file.begin() + at, file.begin() + at + length);
    at += length;
  }
  out.insert(out.end(), file.begin() + at, file.end());
  return out;
}

Bytes beforeEndMarker(Bytes file, std::initializer_list<unsigned char> bytes) {
  file.insert(file.end() - 2, bytes);
  return file;
}

const Damage kDamages[] = {
    {"cut in the scan, end marker appended",
     [](Bytes f) {
       f.resize(f.size() / 2);
       f.insert(f.end(), {0xFF, 0xD9});
       return f;
     },
     true, true},
    {"junk before the end marker",
     [](Bytes f) {
       return beforeEndMarker(f, {0x12, 0x34, 0x56});
     },
     true},
    // Read by jpeg_finish_decompress, whose error keeps the picture.
    {"bad table after the scan",
     [](Bytes f) {
       return beforeEndMarker(f, {0xFF, 0xDB, 0x00, 0x03, 0x1F});
     },
     true},
    {"scan bytes flipped",
     [](Bytes f) {
       for (std::size_t at = f.size() / 3; at < f.size() - 8; at += f.size() / 7) {
         f[at] = f[at] == 0xFF ? 0x00 : static_cast<unsigned char>(f[at] ^ 0x5A);
       }
       return f;
     },
     true},
    {"restart marker out of order",
     [](Bytes f) {
       for (std::size_t at = 2; at + 1 < f.size(); ++at) {
         if (f[at] == 0xFF && f[at + 1] == 0xD1) {
           f[at + 1] = 0xD5;
           break;
         }
       }
       return f;
     },
     true, true},
    {"no Huffman tables", withoutHuffmanTables, true},
    {"12-bit samples declared",
     [](Bytes f) {
       f[frameHeader(f) + 4] = 12;
       return f;
     },
     false},
    {"lossless frame",
     [](Bytes f) {
       f[frameHeader(f) + 1] = 0xC3;
       return f;
     },
     false},
    {"width 0",
     [](Bytes f) {
       f[frameHeader(f) + 7] = f[frameHeader(f) + 8] = 0;
       return f;
     },
     false},
    {"65535 x 65535, over the library's pixel limit",
     [](Bytes f) {
       for (int i = 5; i <= 8; ++i) f[frameHeader(f) + i] = 0xFF;
       return f;
     },
     false},
    {"cut inside the frame header",
     [](Bytes f) {
       f.resize(frameHeader(f) + 6);
       return f;
     },
     false},
};

std::ostream& operator<<(std::ostream& out, const Damage& d) { return out << d.name; }

class JpegDamage : public testing::TestWithParam<Damage> {};

TEST_P(JpegDamage, FailsOrDecodesAsTheLibraryDoes) {
  JpegOptions options;
  options.restartRows = 1;
  const Bytes damaged = GetParam().apply(test::jpegFile(options, 11));
  EXPECT_EQ(expectSameAsLibrary(damaged, GetParam().name), GetParam().decodes);
  if (GetParam().warns) {
    EXPECT_NE(direct(damaged, DecodedForm::kAsStored).notes, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
}  // namespace montaja
