// Picture headers read before any decoder runs: the format told by content
// and the declared size.

#include "compose/decode/picture_header.h"

#include <gtest/gtest.h>

#include <climits>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "tests/support/header_bytes.h"

namespace montaja {
namespace {

using test::bmp;
using test::encoded;
using test::jpeg;
using test::kTiny;
using test::kTinyAlpha;
using test::png;
using test::tiff;
using test::webpCanvas;

// One row of the header table: the bytes handed to the reader and what it must report for them.
struct HeaderCase {
  const char* name;
  std::string bytes;
  const char* format;  // nullptr: no known format
  bool accepted;
  long long width, height;  // -1: unknown
  const char* refusal;      // the start of the refusal; "" when it may be decoded
};

// Each row is read through readPictureHeader, then its format, acceptance, size and refusal prefix
// are compared with the row.
TEST(PictureHeader, TellsTheFormatByContentAndChecksTheDeclaredSize) {
  // The last argument sets the frame marker, and FF C2 marks a progressive frame. That is the only
  // difference from the plain JPEG rows, yet it changes the per-pixel byte count in the expected
  // refusal.
  const std::string progressive = jpeg(12000, 12000, "\xFF\xC2");
  // This is an old-style BMP: "BM", then 12 zero bytes for the rest of the 14-byte file header,
  // then a 12-byte info header. It holds size 12, width 0xFFFF = 65535, height 16, one plane and
  // 24 bits. 65535 x 16 = 1048560 pixels, well under the limit, so it is accepted.
  const std::string os2 = std::string("BM") + std::string(12, '\0') +
                          std::string("\x0C\x00\x00\x00\xFF\xFF\x10\x00\x01\x00\x18\x00", 12);
  // The scan marker FF DA comes before the frame marker FF C0. The row expects an unknown size, so
  // the 65535 x 65535 frame after the scan must not be taken.
  const std::string scanFirst("\xFF\xD8\xFF\xDA\x00\x02\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF", 15);
  // APP0 has length 2, then four stray bytes and one fill byte 0xFF before FF C0. The frame's
  // length is 0x11, its precision 8, its height 0x0002 and its width 0x0003, which gives the
  // expected 3 x 2.
  const std::string junkBeforeFrame("\xFF\xD8\xFF\xE0\x00\x02junk\xFF\xFF\xC0\x00\x11\x08\x00\x02\x00\x03\x03", 21);
  // This is a 128-byte preamble followed by "DICM", the DICOM layout.
  const std::string dicom = std::string(128, '\0') + "DICM" + std::string(3968, '\x01');
  // The 12-byte JPEG 2000 signature box, followed by filler.
  const std::string jp2 = std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(247, '\x7F');
  // Limits as traced by the rows: 16384 x 16384 = 268435456 pixels is the most allowed, so 16385
  // columns (268451840) is refused. Four 8-bit channels give 2^28 x 4 = 1073741824 bytes, exactly
  // the byte limit and accepted. Four 16-bit channels (8 bytes) give twice that and are refused.
  const std::vector<HeaderCase> cases = {
      {"PNG as encoded", png(3, 2), "PNG", true, 3, 2, ""},
      {"PNG at the pixel limit", png(16384, 16384), "PNG", true, 16384, 16384, ""},
      {"PNG one column over", png(16385, 16384), "PNG", true, 16385, 16384,
       "PNG declares 16385 x 16384 pixels, more than the limit of 268435456"},
      {"PNG largest fields", png(0xFFFFFFFF, 0xFFFFFFFF), "PNG", true, 0xFFFFFFFF, 0xFFFFFFFF,
       "PNG declares"},
      {"PNG four channels at the byte limit", png(16384, 16384, kTinyAlpha), "PNG", true, 16384,
       16384, ""},
      {"PNG sixteen-bit four channels over the byte limit",
       png(16384, 16384, cv::Mat(2, 3, CV_16UC4, cv::Scalar(1, 2, 3, 4))), "PNG", true, 16384, 16384,
       "PNG declares 16384 x 16384 pixels of 8 bytes to decode, more than the limit of 1073741824"},
      {"PNG cut in IHDR", png(3, 2).substr(0, 20), "PNG", true, -1, -1, "PNG header cut short"},
      {"JPEG after EXIF", jpeg(3, 2), "JPEG", true, 3, 2, ""},
      {"JPEG largest frame", jpeg(65535, 65535), "JPEG", true, 65535, 65535, "JPEG declares"},
      {"JPEG progressive keeps every coefficient", progressive, "JPEG", true, 12000, 12000,
       "JPEG declares 12000 x 12000 pixels of 9 bytes"},
      {"JPEG stray bytes and fill bytes before the frame", junkBeforeFrame, "JPEG", true, 3, 2, ""},
      {"JPEG scan before frame", scanFirst, "JPEG", true, -1, -1, "JPEG header cut short"},
      {"JPEG cut in the frame header", jpeg(3, 2).substr(0, jpeg(3, 2).find("\xFF\xC0") + 6),
       "JPEG", true, -1, -1, "JPEG header"},
      {"SOI without a third marker byte", std::string("\xFF\xD8junk", 6), nullptr, false, -1, -1,
       "not a JPEG, PNG, BMP, TIFF or WebP picture"},
      {"BMP as encoded", bmp(3, 2), "BMP", true, 3, 2, ""},
      {"BMP top-down", bmp(100000, -100000), "BMP", true, 100000, 100000, "BMP declares"},
      {"BMP most negative height", bmp(1, INT32_MIN), "BMP", true, 1, 2147483648LL, "BMP declares"},
      {"BMP old header", os2, "BMP", true, 65535, 16, ""},
      {"BMP cut in the info header", bmp(3, 2).substr(0, 25), "BMP", true, -1, -1, "BMP header"},
      {"TIFF as encoded", encoded(".tiff", kTiny), "TIFF", true, 3, 2, ""},
      {"TIFF 32768 square", tiff(32768, 32768, 8, 3), "TIFF", true, 32768, 32768,
       "TIFF declares 32768 x 32768 pixels, more than"},
      {"TIFF big-endian at the limit", tiff(16384, 16384, 8, 3, false), "TIFF", true, 16384, 16384, ""},
      {"TIFF sixteen-bit samples over the byte limit", tiff(16384, 16384, 16, 3), "TIFF", true,
       16384, 16384, "TIFF declares 16384 x 16384 pixels of 6 bytes"},
      {"TIFF many samples", tiff(4096, 4096, 8, 200), "TIFF", true, 4096, 4096,
       "TIFF declares 4096 x 4096 pixels of 200 bytes"},
      {"BigTIFF vast", tiff(1ULL << 20, 1ULL << 20, 8, 1, true, true), "TIFF", true, 1 << 20,
       1 << 20, "TIFF declares"},
      {"BigTIFF big-endian small", tiff(5, 4, 8, 1, false, true), "TIFF", true, 5, 4, ""},
      {"TIFF without a directory", std::string("II*\0\xFF\xFF\0\0", 8), "TIFF", true, -1, -1,
       "TIFF header"},
      {"WebP lossy", encoded(".webp", kTiny, {cv::IMWRITE_WEBP_QUALITY, 80}), "WebP", true, 3, 2, ""},
      {"WebP lossless", encoded(".webp", kTinyAlpha), "WebP", true, 3, 2, ""},
      {"WebP canvas 16384 square", webpCanvas(16384, 16384), "WebP", true, 16384, 16384, ""},
      {"WebP canvas 32768 square", webpCanvas(32768, 32768), "WebP", true, 32768, 32768,
       "WebP declares"},
      // Beyond what the bitstream reader takes, so no decoder would see a WebP.
      {"WebP canvas 2^24 square", webpCanvas(1 << 24, 1 << 24), "RIFF", false, -1, -1,
       "RIFF pictures are not accepted"},
      {"RIFF that is not WebP", std::string("RIFF\x20\0\0\0WAVEfmt ", 16) + std::string(32, '\0'),
       "RIFF", false, -1, -1, "RIFF pictures are not accepted"},
      {"medical container named like a JPEG", dicom, "DICOM", false, -1, -1,
       "DICOM pictures are not accepted"},
      {"JPEG 2000", jp2, "JPEG 2000", false, -1, -1, "JPEG 2000 pictures are not accepted"},
      {"JPEG 2000 codestream", std::string("\xFF\x4F\xFF\x51", 4) + std::string(60, '\0'),
       "JPEG 2000", false, -1, -1, "JPEG 2000"},
      {"Radiance HDR", encoded(".hdr", cv::Mat(2, 3, CV_32FC3, cv::Scalar(1, 2, 3))),
       "Radiance HDR", false, -1, -1, "Radiance HDR"},
      {"Sun raster", encoded(".ras", kTiny), "Sun raster", false, -1, -1, "Sun raster"},
      {"portable pixmap", encoded(".ppm", kTiny), "portable anymap", false, -1, -1, "portable"},
      {"OpenEXR magic", std::string("\x76\x2F\x31\x01\x02\0\0\0", 8), "OpenEXR", false, -1, -1,
       "OpenEXR"},
      {"GIF", "GIF89a\xFF\xFF\xFF\xFF", "GIF", false, -1, -1, "GIF pictures"},
      {"text", "not a picture", nullptr, false, -1, -1, "not a JPEG"},
      {"empty", "", nullptr, false, -1, -1, "not a JPEG"},
  };
  for (const HeaderCase& c : cases) {
    // Failures from any row are labelled with that row's name.
    SCOPED_TRACE(c.name);
    // The empty row passes a size of 0.
    const PictureHeader header =
        readPictureHeader(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // Null formats on either side become "(none)", so a null can be compared and printed.
    EXPECT_EQ(header.format ? std::string(header.format) : "(none)",
              c.format ? std::string(c.format) : "(none)");
    EXPECT_EQ(header.accepted, c.accepted);
    // Rows with width -1 expect no size at all.
    EXPECT_EQ(header.sizeKnown, c.width >= 0);
    if (c.width >= 0) {
      EXPECT_EQ(header.width, c.width);
      EXPECT_EQ(header.height, c.height);
    }
    const std::string refusal = refusalOf(header);
    // rfind(prefix, 0) == 0 means the refusal starts with the row's text. An empty text matches
    // every refusal, so the next check is needed.
    EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    // A row with "" demands no refusal, and a row with any text demands one.
    EXPECT_EQ(refusal.empty(), *c.refusal == '\0') << refusal;
  }
}

}  // namespace
}  // namespace montaja
