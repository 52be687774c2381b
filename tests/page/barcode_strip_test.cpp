/*
 * Checks that placeBarcodeStrip puts a barcode picture in the canvas's rightmost 30 columns,
 * centred down the page and clipped to canvas and strip, with an optional black edge line. It also
 * checks that pasteBarcodeStrip loads the picture from the folder and name given in RunSettings.
 * Each case builds the expected canvas by hand, from white and the picture's own pixels, and
 * demands an exact match.
 */
#include "compose/page/barcode_strip.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

cv::Mat whiteCanvas(int width, int height) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
}

// Every pixel tells its row and column, so a shifted paste shows.
cv::Mat patterned(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The first channel repeats every 251 rows and the third counts those blocks; the second, 5
      // * x + 1 stored as a byte, differs for every column up to the 45 used here.
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(y % 251, static_cast<uchar>(5 * x + 1), (y / 251) % 200);
    }
  }
  return picture;
}

// NORM_INF is the largest difference of any single channel value, so 0 means the two pictures are
// identical.
double differences(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

void blackColumn(cv::Mat& canvas, int x) { canvas.col(x).setTo(cv::Scalar(0, 0, 0)); }

TEST(BarcodeStrip, CentredInTheRightmostColumnsAndTrimmedToTheCanvas) {
  struct Case {
    int height;
    float sideLine;
    // Where the strip's top lands: (3508 - 400) / 2 = 1554, 401 rows give 1553 with the half
    // dropped, and 5000 rows start at 0 with only their first 3508 rows kept.
    int top;
  } cases[] = {
      {400, 0.0f, 1554},
      {5000, 0.0f, 0},
      {401, 0.0f, 1553},
      {400, 1.1811024f, 1554},  // edge lines on the page's last column and the strip's first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const cv::Mat barcode = patterned(30, c.height);
    cv::Mat canvas = whiteCanvas(2510, 3508);
    placeBarcodeStrip(canvas, barcode, c.sideLine);

    cv::Mat expected = whiteCanvas(2510, 3508);
    const int rows = std::min(c.height, 3508);
    barcode.rowRange(0, rows).copyTo(expected(cv::Rect(2480, c.top, 30, rows)));
    // A positive side line blackens columns 2479 and 2480, the second one lying over the barcode's
    // first column.
    if (c.sideLine > 0) {
      blackColumn(expected, 2479);
      blackColumn(expected, 2480);
    }
    EXPECT_EQ(differences(canvas, expected), 0);
  }
}

TEST(BarcodeStrip, MisfitPicturesAreClippedToTheStrip) {
  cv::Mat grey(100, 30, CV_8UC1);
  cv::randu(grey, 0, 256);
  cv::Mat withAlpha(100, 30, CV_8UC4);
  cv::randu(withAlpha, 0, 256);
  cv::Mat greyAsColour(100, 30, CV_8UC3);
  cv::Mat colourOfAlpha(100, 30, CV_8UC3);
  cv::mixChannels(std::vector<cv::Mat>{grey}, std::vector<cv::Mat>{greyAsColour}, {0, 0, 0, 1, 0, 2});
  cv::mixChannels(std::vector<cv::Mat>{withAlpha}, std::vector<cv::Mat>{colourOfAlpha}, {0, 0, 1, 1, 2, 2});
  const cv::Mat wide = patterned(40, 100);
  const cv::Mat narrow = patterned(20, 100);
  const cv::Mat regular = patterned(30, 50);

  struct Case {
    const char* name;
    cv::Mat picture;
    cv::Size canvas;
    cv::Mat shown;  // the part of the picture expected on the canvas, as colour
    // 1704 = (3508 - 100) / 2 centres the 100-row pictures, and the 20-column picture sits flush
    // right at 2510 - 20 = 2490.
    cv::Point at;
  } cases[] = {
      {"wider: leftmost 30 columns", wide, {2510, 3508}, wide.colRange(0, 30), {2480, 1704}},
      {"narrower: right-aligned", narrow, {2510, 3508}, narrow, {2490, 1704}},
      {"grey", grey, {2510, 3508}, greyAsColour, {2480, 1704}},
      {"with alpha", withAlpha, {2510, 3508}, colourOfAlpha, {2480, 1704}},
      {"canvas narrower than the strip", regular, {20, 50}, regular.colRange(10, 30), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat canvas = whiteCanvas(c.canvas.width, c.canvas.height);
    placeBarcodeStrip(canvas, c.picture, 1.0f);
    cv::Mat expected = whiteCanvas(c.canvas.width, c.canvas.height);
    c.shown.copyTo(expected(cv::Rect(c.at, c.shown.size())));
    // A side line of 1 blackens only the column just left of the strip, and nothing at all when
    // the canvas is no wider than the strip.
    if (c.canvas.width > 30) blackColumn(expected, c.canvas.width - 31);  // the edge stays by the strip
    EXPECT_EQ(differences(canvas, expected), 0);
  }
}

TEST(BarcodeStrip, PasteLoadsTheNamedPicture) {
  test::TempDir dir;
  const std::string base = dir.path() + "/";
  const cv::Mat barcode = patterned(30, 400);
  test::writeImage(dir.file("code.png"), barcode);
  test::writeImage(dir.file("wide.png"), patterned(45, 10));
  RunSettings settings;
  settings.sideLinePx = 1.1811024f;

  settings.barcodeFile = "code.png";
  cv::Mat canvas = whiteCanvas(2510, 3508);
  EXPECT_EQ(pasteBarcodeStrip(canvas, settings, base), 0);
  // Column 2480 holds the edge line, so only barcode columns 1 to 29 are compared; row 3000 lies
  // below the strip and shows that the line runs the canvas's full height.
  EXPECT_EQ(differences(canvas(cv::Rect(2481, 1554, 29, 400)), barcode.colRange(1, 30)), 0);
  EXPECT_EQ(canvas.at<cv::Vec3b>(3000, 2479), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(canvas.at<cv::Vec3b>(1553, 2490), cv::Vec3b(255, 255, 255));

  settings.barcodeFile = "missing.png";  // no strip, no edge line
  canvas = whiteCanvas(2510, 3508);
  EXPECT_EQ(pasteBarcodeStrip(canvas, settings, base), -1);
  EXPECT_EQ(differences(canvas, whiteCanvas(2510, 3508)), 0);

  settings.barcodeFile = "wide.png";
  canvas = whiteCanvas(2510, 3508);
  testing::internal::CaptureStderr();
  // A picture of the wrong width still succeeds, with one note on stderr.
  EXPECT_EQ(pasteBarcodeStrip(canvas, settings, base), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "montaja: barcode wide.png is 45 pixels wide, not 30\n");
}

}  // namespace
}  // namespace montaja
