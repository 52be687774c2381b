/*
 * Tests that loadElementImage turns each kind of picture file into an 8-bit image and prints the
 * expected lines on standard output. The LoaderFiles fixture writes every sample file into a fresh
 * TempDir in SetUp. `load` captures standard output around one call to the loader, and `gbk` turns
 * the expected UTF-8 messages into the bytes the loader prints. The tests then compare logs and
 * channel counts for each path, corner colours after EXIF orientation, alpha scaling, 16-bit
 * rounding and grey handling.
 */
#include "compose/load/element_image_loader.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "tests/support/exif_bytes.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

using test::insertApp1;
using test::orientationPayload;
using test::TempDir;
using test::writeBytes;
using test::writeImage;

// The console bytes of a message quoted in UTF-8 here: the loader writes code page 936.
std::string gbk(const std::string& utf8) {
  // iconv_open returns (iconv_t)-1 on failure. EXPECT_NE only records that failure and does not
  // stop the function.
  iconv_t convert = iconv_open("CP936", "UTF-8");
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1));
  // A CP936 character takes one or two bytes and a UTF-8 character at least one, so twice the
  // input length always holds the output.
  std::string out(utf8.size() * 2, '\0');
  // The const_cast is only there because iconv takes char**. The input is read, not written.
  char* in = const_cast<char*>(utf8.data());
  char* to = &out[0];
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  EXPECT_NE(iconv(convert, &in, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(convert);
  // outLeft is the unused tail of the buffer. For example, eight Chinese characters are 24 UTF-8
  // bytes, which gives a 48-byte buffer; they come out as 16 bytes, leaving 32 unused, so the
  // string is cut to 16.
  out.resize(out.size() - outLeft);
  return out;
}

struct Loaded {
  cv::Mat image;
  std::string log;
};

Loaded load(const TempDir& dir, const std::string& name,
            const Json::Value& opacity = Json::Value()) {
  // Capture has to start before the call so the path line is caught as well as the notes.
  testing::internal::CaptureStdout();
  // The directory gets a trailing slash. A null Json opacity means no opacity was given.
  cv::Mat image = loadElementImage(dir.path() + "/", Json::Value(name), opacity);
  return {image, testing::internal::GetCapturedStdout()};
}

// 64 x 32, one colour per quadrant (blue-green-red order), aligned to the
// JPEG blocks so that each corner keeps its colour through the encoder.
const cv::Vec3b kTopLeft(0, 0, 255), kTopRight(0, 255, 0), kBottomLeft(255, 0, 0),
    kBottomRight(0, 255, 255);
cv::Mat quadrants() {
  // The Mat takes rows before columns, so this is 32 rows by 64 columns. Each quadrant is 32 x 16
  // pixels.
  cv::Mat picture(32, 64, CV_8UC3);
  picture(cv::Rect(0, 0, 32, 16)).setTo(kTopLeft);
  picture(cv::Rect(32, 0, 32, 16)).setTo(kTopRight);
  picture(cv::Rect(0, 16, 32, 16)).setTo(kBottomLeft);
  picture(cv::Rect(32, 16, 32, 16)).setTo(kBottomRight);
  return picture;
}

std::string encodedJpeg(const cv::Mat& picture) {
  std::vector<unsigned char> bytes;
  // Quality 100 keeps the encoder's error inside the tolerance of 8 that expectCorners allows.
  EXPECT_TRUE(cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, 100}));
  return std::string(bytes.begin(), bytes.end());
}

// Every file the loader tests read, written once per test.
class LoaderFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The picture is encoded once and the same bytes are reused for the plain name, the Chinese
    // name and every orientation file.
    const std::string colour = encodedJpeg(quadrants());
    writeBytes(dir.file("colour.jpg"), colour);
    writeBytes(dir.file(u8"照片.jpg"), colour);
    // The loop also writes orientation 9, which is outside EXIF's 1 to 8. The log cases expect it
    // to load unturned with no orientation line.
    for (int orientation = 1; orientation <= 9; ++orientation) {
      writeBytes(dir.file("turned" + std::to_string(orientation) + ".jpg"),
                 insertApp1(colour, orientationPayload(orientation % 2 == 0, orientation)));
    }
    // Orientation 6 in IFD0, but an EXIF sub-directory that cannot fit even
    // in the rest of the file (its data runs to the end marker).
    writeBytes(dir.file("broken-exif.jpg"), insertApp1(colour, test::ExifPayload(true)
                                                                   .u16(2)
                                                                   .shortEntry(0x0112, 6)
                                                                   .entry(0x8769, 4, 1, 38)
                                                                   .u32(0)
                                                                   .u16(0xFFFF)
                                                                   .bytes()));

    // With opacity 0.5 the alphas 255, 200, 1 and 0 are expected to become 127, 100, 0 and 0. So
    // 127.5 gives 127 and 0.5 gives 0.
    cv::Mat withAlpha(1, 4, CV_8UC4);
    withAlpha.at<cv::Vec4b>(0, 0) = {10, 20, 30, 255};
    withAlpha.at<cv::Vec4b>(0, 1) = {40, 50, 60, 200};
    withAlpha.at<cv::Vec4b>(0, 2) = {70, 80, 90, 1};
    withAlpha.at<cv::Vec4b>(0, 3) = {100, 110, 120, 0};
    writeImage(dir.file("alpha.png"), withAlpha);
    // Each sample is divided by 255 and rounded. 32768 gives 128.5, which becomes 129. 383 gives
    // 1.502 (2) and 382 gives 1.498 (1). 32767 gives 128.498 (128), and 65535 gives 257, which is
    // capped at 255.
    cv::Mat deep(1, 3, CV_16UC3);
    deep.at<cv::Vec3w>(0, 0) = {65535, 32768, 255};
    deep.at<cv::Vec3w>(0, 1) = {383, 382, 128};
    deep.at<cv::Vec3w>(0, 2) = {127, 0, 32767};
    writeImage(dir.file("deep.png"), deep);

    // grey.jpg goes through the JPEG encoder and is expected to load with three equal channels.
    // grey2.jpg is written by writeImage and is expected to be reported like grey.png and stay one
    // channel.
    const cv::Mat grey(6, 8, CV_8UC1, cv::Scalar(90));
    const std::string greyJpeg = encodedJpeg(grey);
    writeBytes(dir.file("grey.jpg"), greyJpeg);
    writeBytes(dir.file("grey-turned.jpg"), insertApp1(greyJpeg, orientationPayload(false, 8)));
    writeImage(dir.file("grey2.jpg"), cv::Mat(6, 2, CV_8UC1, cv::Scalar(90)));
    writeImage(dir.file("grey.png"), grey);
    // 16-bit white must come out as 255 and stay single-channel, with both the grey line and the
    // depth line.
    writeImage(dir.file("grey16.png"), cv::Mat(6, 8, CV_16UC1, cv::Scalar(65535)));
    // Text, an empty file, a directory with a picture name and an oversized BMP each have to give
    // an empty image and the failure line.
    writeBytes(dir.file("notes.jpg"), std::string("not a picture at all\n"));
    writeBytes(dir.file("empty.png"), std::string());
    ASSERT_EQ(mkdir(dir.file("folder.jpg").c_str(), 0700), 0);
    // A header claiming 100000 x 100000 pixels: OpenCV refuses it by throwing.
    cv::Mat tiny(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    std::vector<unsigned char> bmp;
    ASSERT_TRUE(cv::imencode(".bmp", tiny, bmp));
    // Offsets 18 and 22 follow the 14-byte file header and the 4-byte info-header size. The bytes
    // 0x000186A0 read little-endian are 100000.
    for (int at : {18, 22}) {  // width and height, little-endian
      bmp[at] = 0xA0, bmp[at + 1] = 0x86, bmp[at + 2] = 0x01, bmp[at + 3] = 0;
    }
    writeBytes(dir.file("huge.bmp"), bmp);
  }

  // TEST_F builds a new fixture for each test, so every test gets its own directory and the mkdir
  // above cannot find one already there.
  TempDir dir;
};

struct LogCase {
  const char* file;
  Json::Value opacity;
  std::vector<std::string> lines;  // after the path line, UTF-8
  int channels;                    // 0: no image
};

TEST_F(LoaderFiles, LogLinesAndChannelsOnEachPath) {
  // Opacity below 1, including 0, false and negative values, adds an alpha channel and prints the
  // value with six decimals. 0.9999999 prints 1.000000 but still adds alpha, so the choice is made
  // on the value, not the printed text. 1, 1.5 and true leave three channels.
  const std::vector<LogCase> cases = {
      {"colour.jpg", Json::Value(), {}, 3},
      {"colour.jpg", 0.5, {u8"修改图片透明度为", "0.500000"}, 4},
      {"colour.jpg", 0.25, {u8"修改图片透明度为", "0.250000"}, 4},
      {"colour.jpg", 0, {u8"修改图片透明度为", "0.000000"}, 4},
      {"colour.jpg", false, {u8"修改图片透明度为", "0.000000"}, 4},
      {"colour.jpg", -0.25, {u8"修改图片透明度为", "-0.250000"}, 4},
      {"colour.jpg", 0.9999999, {u8"修改图片透明度为", "1.000000"}, 4},
      {"colour.jpg", 1, {}, 3},
      {"colour.jpg", 1.5, {}, 3},
      {"colour.jpg", true, {}, 3},
      {u8"照片.jpg", Json::Value(), {}, 3},
      {"alpha.png", Json::Value(), {}, 4},
      {"deep.png", Json::Value(), {u8"修改图片depth为8位"}, 3},
      {"deep.png", 0.5, {u8"修改图片depth为8位", u8"修改图片透明度为", "0.500000"}, 4},
      {"grey.jpg", Json::Value(), {u8"单通道图片"}, 3},
      {"grey2.jpg", Json::Value(), {u8"PNG灰度图片"}, 1},
      {"grey2.jpg", 0.5, {u8"PNG灰度图片", u8"修改图片透明度为", "0.500000"}, 4},
      {"grey.png", Json::Value(), {u8"PNG灰度图片"}, 1},
      {"grey16.png", Json::Value(), {u8"PNG灰度图片", u8"修改图片depth为8位"}, 1},
      {"grey-turned.jpg",
       0.5,
       {u8"单通道图片", u8"修改图片透明度为", "0.500000", "orientation", "8"},
       4},
      {"turned6.jpg", Json::Value(), {"orientation", "6"}, 3},
      {"turned1.jpg", Json::Value(), {}, 3},
      {"turned9.jpg", Json::Value(), {}, 3},
      {"broken-exif.jpg", Json::Value(), {}, 3},
      {"notes.jpg", Json::Value(), {u8"加载图片失败"}, 0},
      {"missing.png", 0.5, {u8"加载图片失败"}, 0},
      {"empty.png", Json::Value(), {u8"加载图片失败"}, 0},
      {"folder.jpg", Json::Value(), {u8"加载图片失败"}, 0},
      {"huge.bmp", Json::Value(), {u8"加载图片失败"}, 0},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " alpha " + c.opacity.toStyledString());
    // The first line is always the full path the loader opens.
    std::string expected = dir.path() + "/" + c.file + "\n";
    for (const std::string& line : c.lines) expected += gbk(line) + "\n";
    const Loaded loaded = load(dir, c.file, c.opacity);
    EXPECT_EQ(loaded.log, expected);
    // Multiplying by !empty() counts an empty result as 0 channels, whatever type the empty Mat
    // reports.
    EXPECT_EQ(loaded.image.channels() * !loaded.image.empty(), c.channels);
    if (!loaded.image.empty()) {
      // Every image returned is 8-bit, whatever depth the file held.
      EXPECT_EQ(loaded.image.depth(), CV_8U);
    }
  }
}

// Blue, green and red at the four corners, within the encoder's error.
void expectCorners(const cv::Mat& image, const std::vector<cv::Vec3b>& corners) {
  // The Points are in (x, y) order, in the same corner order as `corners`.
  const cv::Point at[4] = {
      {0, 0}, {image.cols - 1, 0}, {0, image.rows - 1}, {image.cols - 1, image.rows - 1}};
  for (int i = 0; i < 4; ++i) {
    const cv::Vec3b pixel = image.at<cv::Vec3b>(at[i]);
    // Widening to Vec3i avoids unsigned wrap. NORM_INF takes the largest channel difference.
    EXPECT_LE(cv::norm(cv::Vec3i(pixel) - cv::Vec3i(corners[i]), cv::NORM_INF), 8)
        << "corner " << i << " is " << pixel;
  }
}

TEST_F(LoaderFiles, EightOrientationsBringTheCornersUpright) {
  struct Turn {
    int orientation;
    bool swapped;
    std::vector<cv::Vec3b> corners;  // top-left, top-right, bottom-left, bottom-right
  };
  const cv::Vec3b tl = kTopLeft, tr = kTopRight, bl = kBottomLeft, br = kBottomRight;
  // For orientation 6, the result is 32 wide and 64 tall. Its top-left shows the stored
  // bottom-left and its top-right the stored top-left, which is a quarter turn clockwise.
  const std::vector<Turn> turns = {
      {1, false, {tl, tr, bl, br}}, {2, false, {tr, tl, br, bl}}, {3, false, {br, bl, tr, tl}},
      {4, false, {bl, br, tl, tr}}, {5, true, {tl, bl, tr, br}},  {6, true, {bl, tl, br, tr}},
      {7, true, {br, tr, bl, tl}},  {8, true, {tr, br, tl, bl}},
  };
  for (const Turn& turn : turns) {
    SCOPED_TRACE("orientation " + std::to_string(turn.orientation));
    const Loaded loaded = load(dir, "turned" + std::to_string(turn.orientation) + ".jpg");
    ASSERT_EQ(loaded.image.type(), CV_8UC3);
    // cv::Size is width first, so a swapped picture is 32 x 64.
    EXPECT_EQ(loaded.image.size(), turn.swapped ? cv::Size(32, 64) : cv::Size(64, 32));
    expectCorners(loaded.image, turn.corners);
  }
}

TEST_F(LoaderFiles, DamagedExifLeavesThePictureAsStored) {
  const Loaded loaded = load(dir, "broken-exif.jpg");
  // Despite orientation 6 in IFD0, the unreadable sub-directory leaves the stored 64 x 32.
  ASSERT_EQ(loaded.image.size(), cv::Size(64, 32));
  expectCorners(loaded.image, {kTopLeft, kTopRight, kBottomLeft, kBottomRight});
}

TEST_F(LoaderFiles, OpacityScalesTheAlphaAndKeepsTheColours) {
  const Loaded png = load(dir, "alpha.png", 0.5);
  ASSERT_EQ(png.image.type(), CV_8UC4);
  const cv::Vec4b expected[4] = {
      {10, 20, 30, 127}, {40, 50, 60, 100}, {70, 80, 90, 0}, {100, 110, 120, 0}};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(png.image.at<cv::Vec4b>(0, x), expected[x]) << x;

  // JPEG has no alpha, so the added alpha is uniform. 0.5 times 255 gives 127, and -0.25 gives 0.
  for (const auto& [opacity, alpha] : std::vector<std::pair<double, int>>{{0.5, 127}, {-0.25, 0}}) {
    const Loaded jpeg = load(dir, "colour.jpg", opacity);
    ASSERT_EQ(jpeg.image.type(), CV_8UC4);
    cv::Mat alphas;
    cv::extractChannel(jpeg.image, alphas, 3);
    // The comparison yields a mask that is non-zero wherever a pixel's alpha differs.
    EXPECT_EQ(cv::countNonZero(alphas != alpha), 0) << opacity;
  }
}

TEST_F(LoaderFiles, SixteenBitValuesAreDividedBy255AndRounded) {
  const Loaded loaded = load(dir, "deep.png");
  ASSERT_EQ(loaded.image.type(), CV_8UC3);
  EXPECT_EQ(loaded.image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 129, 1));
  EXPECT_EQ(loaded.image.at<cv::Vec3b>(0, 1), cv::Vec3b(2, 1, 1));
  EXPECT_EQ(loaded.image.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 0, 128));
}

TEST_F(LoaderFiles, GreyFilesEitherRepeatTheGreyOrStayOneChannel) {
  const Loaded colour = load(dir, "grey.jpg");
  ASSERT_EQ(colour.image.type(), CV_8UC3);
  std::vector<cv::Mat> planes;
  cv::split(colour.image, planes);
  // Equal planes show the single grey value repeated into blue, green and red.
  EXPECT_EQ(cv::countNonZero(planes[0] != planes[1]), 0);
  EXPECT_EQ(cv::countNonZero(planes[0] != planes[2]), 0);

  const Loaded grey = load(dir, "grey16.png");
  ASSERT_EQ(grey.image.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(grey.image != 255), 0);
}

}  // namespace
}  // namespace montaja
