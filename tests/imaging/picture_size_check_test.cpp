// Declared picture sizes read from crafted headers, and the loader refusing
// a picture above the limit before OpenCV decodes it.

#include "compose/imaging/picture_size_check.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "compose/imaging/element_image_loader.h"
#include "compose/imaging/log_line.h"
#include "tests/imaging/exif_bytes.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

// Encodes with OpenCV, flagging a failed encode in the current test.
std::string encoded(const char* extension, const cv::Mat& picture) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes));
  return std::string(bytes.begin(), bytes.end());
}

const cv::Mat kTiny(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));

// Writes the low count bytes of value at offset at, most significant first, by filling from the
// last byte backwards; the string must already reach at + count, and 16384 in 4 bytes gives 00 00
// 40 00.
void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
}

// The same, least significant first, for BMP's little-endian fields.
void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
}

// Width and height replace the IHDR fields at offsets 16 and 20.
std::string png(std::uint32_t width, std::uint32_t height) {
  std::string bytes = encoded(".png", kTiny);
  putBigEndian(bytes, 16, width, 4);
  putBigEndian(bytes, 20, height, 4);
  return bytes;
}

// The tiny JPEG behind an EXIF block, so that the frame header is not the
// first segment, with its frame header's size replaced.
std::string jpeg(std::uint16_t width, std::uint16_t height) {
  std::string bytes = test::insertApp1(encoded(".jpg", kTiny), test::orientationPayload(true, 6));
  // The first FF C0 is the frame marker; height and width follow its length and precision bytes at
  // +5 and +7.
  const std::size_t frame = bytes.find("\xFF\xC0");
  putBigEndian(bytes, frame + 5, height, 2);
  putBigEndian(bytes, frame + 7, width, 2);
  return bytes;
}

std::string bmp(std::int32_t width, std::int32_t height) {
  std::string bytes = encoded(".bmp", kTiny);
  // The cast keeps a negative height's bits, so a top-down or INT32_MIN height reaches the reader
  // as written.
  putLittleEndian(bytes, 18, static_cast<std::uint32_t>(width), 4);
  putLittleEndian(bytes, 22, static_cast<std::uint32_t>(height), 4);
  return bytes;
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  bool known;
  long long width, height;
  // When known is false, width and height are expected to be 0; tooMany is what
  // declaresTooManyPixels should say.
  bool tooMany;
};

TEST(PictureSizeCheck, ReadsTheDeclaredSizeOfEachFormat) {
  // Stray bytes and fill bytes, then a progressive frame the case expects to read as 0x4000 wide
  // by 0x4001 high, one row over the 16384 x 16384 limit.
  const std::string progressive = std::string("\xFF\xD8junk\xFF\xFF\xFF\xC2\x00\x11\x08", 13) +
                                  std::string("\x40\x01\x40\x00", 4);
  const std::string os2 = std::string("BM") + std::string(12, '\0') +
                          std::string("\x0C\x00\x00\x00\xFF\xFF\x10\x00\x01\x00\x18\x00", 12);
  const std::string scanFirst("\xFF\xD8\xFF\xDA\x00\x02\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF", 15);
  // A segment length of 1, less than its own two length bytes, must leave the size unknown.
  const std::string shortSegment("\xFF\xD8\xFF\xE0\x00\x01\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF", 15);
  // PNG zero height shows that tooMany looks at the product: 0xFFFFFFFF x 0 is no pixels, so it
  // passes though the width is huge.
  const std::vector<HeaderCase> cases = {
      {"PNG as encoded", png(3, 2), true, 3, 2, false},
      {"PNG at the limit", png(16384, 16384), true, 16384, 16384, false},
      {"PNG one column over", png(16385, 16384), true, 16385, 16384, true},
      {"PNG largest fields", png(0xFFFFFFFF, 0xFFFFFFFF), true, 0xFFFFFFFF, 0xFFFFFFFF, true},
      {"PNG zero height", png(0xFFFFFFFF, 0), true, 0xFFFFFFFF, 0, false},
      {"PNG cut in IHDR", png(3, 2).substr(0, 20), false, 0, 0, false},
      {"JPEG after EXIF", jpeg(3, 2), true, 3, 2, false},
      {"JPEG largest frame", jpeg(65535, 65535), true, 65535, 65535, true},
      {"JPEG 16385 x 16384", jpeg(16385, 16384), true, 16385, 16384, true},
      {"JPEG progressive after junk and fill bytes", progressive, true, 0x4000, 0x4001, true},
      {"JPEG scan before frame", scanFirst, false, 0, 0, false},
      {"JPEG segment length 1", shortSegment, false, 0, 0, false},
      {"JPEG cut in the frame header", jpeg(3, 2).substr(0, jpeg(3, 2).find("\xFF\xC0") + 6),
       false, 0, 0, false},
      {"BMP as encoded", bmp(3, 2), true, 3, 2, false},
      {"BMP top-down", bmp(100000, -100000), true, 100000, 100000, true},
      {"BMP most negative height", bmp(1, INT32_MIN), true, 1, 2147483648LL, true},
      {"BMP old header", os2, true, 65535, 16, false},
      {"BMP cut in the info header", bmp(3, 2).substr(0, 25), false, 0, 0, false},
      {"GIF", "GIF89a\xFF\xFF\xFF\xFF", false, 0, 0, false},
      {"text", "not a picture", false, 0, 0, false},
      {"empty", "", false, 0, 0, false},
  };
  test::TempDir dir;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same file, read by path and then from the held bytes, and both
    // readings must agree.
    test::writeBytes(dir.file("picture"), c.bytes);
    const DeclaredSize size = readDeclaredSize(dir.file("picture"));
    EXPECT_EQ(size.known, c.known);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(declaresTooManyPixels(dir.file("picture")), c.tooMany);
    // The loader checks the bytes it has read: the same header walk.
    const auto* held = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const DeclaredSize fromBytes = readDeclaredSize(held, c.bytes.size());
    EXPECT_EQ(fromBytes.known, c.known);
    EXPECT_EQ(fromBytes.width, c.width);
    EXPECT_EQ(fromBytes.height, c.height);
    EXPECT_EQ(declaresTooManyPixels(held, c.bytes.size()), c.tooMany);
  }
  // A directory and a missing file both read as an unknown size, not as an error.
  EXPECT_FALSE(readDeclaredSize(dir.path()).known);
  EXPECT_FALSE(readDeclaredSize(dir.file("missing.png")).known);
}

// A real 16385 x 16384 picture (one bit per pixel, 32 KB on disk) that
// OpenCV decodes without complaint: only the declared-size check refuses it.
TEST(PictureSizeCheck, LoaderRefusesADecodablePictureAboveTheLimit) {
  // At one bit a pixel, 16384 rows of 16385 zeros compress to a small PNG that OpenCV could
  // decode.
  test::TempDir dir;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(cv::imencode(".png", cv::Mat(16384, 16385, CV_8UC1, cv::Scalar(0)), bytes,
                           {cv::IMWRITE_PNG_BILEVEL, 1}));
  test::writeBytes(dir.file("vast.png"), bytes);
  // The loader reports on standard output: the path, then the load-failed line when it gives no
  // image.
  testing::internal::CaptureStdout();
  const cv::Mat image = loadElementImage(dir.path() + "/", Json::Value("vast.png"), Json::Value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            dir.file("vast.png") + "\n" + logtext::kLoadFailed + "\n");
  EXPECT_TRUE(image.empty());
}

}  // namespace
}  // namespace montaja
