/*
 * Checks drawPrintMarks pixel by pixel. Each test gets mark sizes, from job JSON through
 * readRootValues or by setting RunSettings fields, draws onto a white canvas, then compares with
 * an image drawn from the same arithmetic or probes the pixels that rounding decides. The cases
 * cover a worked A4 page, the settings that switch mark sets off, how many one-pixel passes a
 * thickness gives, a barcode strip beyond the page width, and absurd sizes. unboundedMarks is a
 * reference drawing with no stopping bound.
 */
#include "compose/page/print_marks.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <climits>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

const cv::Vec3b kBlack(0, 0, 0);
const cv::Vec3b kWhite(255, 255, 255);

cv::Mat whiteCanvas(int width, int height) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
}

// Mark sizes as a job file's root object gives them, converted at 300 dpi.
RunSettings marksFromJob(const std::string& root) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(root, value)) << root;
  RunSettings settings;
  // The example's pixels fit 300 / 25.4 pixels per unit: spineSize 20 gives 236.2 and
  // cornerLineWidth 5 gives 59.06.
  readRootValues(value, settings);
  return settings;
}

const char* const kExampleJob =
    R"({"spineSize": 20, "sideLine": 0.1, "cornerLineWidth": 5, "cornerLineHeight": 5,
        "spineLine": 3})";

// Both bounds are inclusive, hence the + 1 on each range end.
void blackRows(cv::Mat& page, int x0, int x1, int y0, int y1) {
  page(cv::Range(y0, y1 + 1), cv::Range(x0, x1 + 1)).setTo(cv::Scalar(0, 0, 0));
}

void line(cv::Mat& page, int x0, int y0, int x1, int y1) {
  cv::line(page, {x0, y0}, {x1, y1}, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
}

// The largest difference in any channel of any pixel; 0 means identical images.
double differences(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// The A4 page at 300 dpi: every mark at the position worked out by hand.
TEST(PrintMarks, WorkedExampleA4) {
  const RunSettings settings = marksFromJob(kExampleJob);
  cv::Mat canvas = whiteCanvas(4960, 3508);
  drawPrintMarks(canvas, 4960, settings, "/nonexistent/");

  cv::Mat expected = whiteCanvas(4960, 3508);
  // Around the middle 2480 the spine spans 2480 ± 118, and spineLine 3 gives 35.43 px, so ceil
  // gives 36 rows.
  blackRows(expected, 2362, 2598, 0, 35);  // spine marks, 36 rows deep
  blackRows(expected, 2362, 2598, 3472, 3507);
  // With side line T = 1.18, pass n draws a + n, int(m - T / 2 + n) and int(b - T + n): 2362,
  // 2479, 2596, then 2363, 2480, 2597; the lower ticks rise to int(3507 - 118.11) = 3388.
  for (const int x : {2362, 2363, 2479, 2480, 2596, 2597}) {  // side ticks, two passes
    blackRows(expected, x, x, 0, 118);
    blackRows(expected, x, x, 3388, 3507);
  }
  // With corner size 59.06 the top-left line runs from (0, int(59.06 - 1)) = (0, 58) to (58, 0),
  // the right ones start at int(4959 - 59.06) = 4899, and pass 1 moves each line one pixel toward
  // its corner.
  line(expected, 0, 58, 58, 0);  // corner marks, pass 0
  line(expected, 4899, 0, 4959, 59);
  line(expected, 0, 3447, 58, 3507);
  line(expected, 4899, 3507, 4959, 3447);
  line(expected, 0, 57, 57, 0);  // pass 1
  line(expected, 4900, 0, 4959, 58);
  line(expected, 0, 3448, 57, 3507);
  line(expected, 4900, 3507, 4959, 3448);
  blackRows(expected, 0, 4959, 0, 1);  // frame, two passes
  blackRows(expected, 0, 4959, 3506, 3507);
  blackRows(expected, 0, 1, 0, 3507);
  blackRows(expected, 4958, 4959, 0, 3507);
  EXPECT_EQ(differences(canvas, expected), 0);

  // The boundaries that the arithmetic decides, read directly.
  const auto at = [&](int x, int y) { return canvas.at<cv::Vec3b>(y, x); };
  EXPECT_EQ(at(2400, 35), kBlack);
  EXPECT_EQ(at(2400, 36), kWhite);
  EXPECT_EQ(at(2400, 3472), kBlack);
  EXPECT_EQ(at(2400, 3471), kWhite);
  EXPECT_EQ(at(2361, 20), kWhite);
  EXPECT_EQ(at(2599, 20), kWhite);
  EXPECT_EQ(at(2480, 118), kBlack);
  EXPECT_EQ(at(2480, 119), kWhite);
  EXPECT_EQ(at(2478, 100), kWhite);
  EXPECT_EQ(at(2481, 100), kWhite);
  EXPECT_EQ(at(2597, 3388), kBlack);
  EXPECT_EQ(at(2597, 3387), kWhite);
  EXPECT_EQ(at(2595, 3400), kWhite);
  EXPECT_EQ(at(29, 29), kBlack);  // top-left diagonal x + y = 58
  EXPECT_EQ(at(30, 29), kWhite);
  EXPECT_EQ(at(4959, 2), kBlack);  // frame
  EXPECT_EQ(at(4957, 2000), kWhite);
  EXPECT_EQ(at(2000, 2), kWhite);
}

// The probes sit on the spine, a middle tick, the top-left corner line and the top frame row. A
// spine size of 0 or none clears spine and ticks, a side line of 0 or less clears ticks, corners
// and frame, a corner width of 0 only corners, a spine line of 0 only the spine.
TEST(PrintMarks, SwitchesTurnMarkSetsOff) {
  struct Case {
    const char* job;
    bool spine, ticks, corners, frame;
  } cases[] = {
      {kExampleJob, true, true, true, true},
      {R"({"spineSize": 0, "sideLine": 0.1, "cornerLineWidth": 5, "cornerLineHeight": 5,
           "spineLine": 3})",
       false, false, true, true},
      {R"({"sideLine": 0.1, "cornerLineWidth": 5, "cornerLineHeight": 5, "spineLine": 3})", false,
       false, true, true},
      {R"({"spineSize": 20, "sideLine": 0, "cornerLineWidth": 5, "cornerLineHeight": 5,
           "spineLine": 3})",
       true, false, false, false},
      {R"({"spineSize": 20, "sideLine": -0.1, "cornerLineWidth": 5, "cornerLineHeight": 5,
           "spineLine": 3})",
       true, false, false, false},
      {R"({"spineSize": 20, "sideLine": 0.1, "cornerLineWidth": 0, "cornerLineHeight": 5,
           "spineLine": 3})",
       true, true, false, true},
      {R"({"spineSize": 20, "sideLine": 0.1, "cornerLineWidth": 5, "cornerLineHeight": 5,
           "spineLine": 0})",
       false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    cv::Mat canvas = whiteCanvas(4960, 3508);
    drawPrintMarks(canvas, 4960, marksFromJob(c.job), "/nonexistent/");
    const auto isBlack = [&](int x, int y) { return canvas.at<cv::Vec3b>(y, x) == kBlack; };
    EXPECT_EQ(isBlack(2400, 20), c.spine);
    EXPECT_EQ(isBlack(2479, 100), c.ticks);
    EXPECT_EQ(isBlack(29, 29), c.corners);
    EXPECT_EQ(isBlack(2000, 0), c.frame);
  }
}

// A governing value v draws passes n while float(n) < v: ceil(v) of them.
TEST(PrintMarks, ThicknessIsTheGoverningValueRoundedUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1.0000001f is the next float above 1, so it draws a second pass; 0, negatives and NaN draw
  // none, any comparison with NaN being false.
  const std::pair<float, int> cases[] = {{0.3f, 1},       {1.0f, 1},    {1.0000001f, 2}, {2.0f, 2},
                                         {2.5f, 3},       {0.0f, 0},    {-1.0f, 0},      {nan, 0},
                                         {1.1811024f, 2}, {35.43307f, 36}};
  for (const auto& [value, rows] : cases) {
    SCOPED_TRACE(value);
    // One value drives the frame as side line and the spine as spine line; column 100 lies inside
    // both, and only the top 40 of 80 rows are read.
    RunSettings frameOnly;
    frameOnly.sideLinePx = value;
    RunSettings spineOnly;
    spineOnly.spineSizePx = 4;
    spineOnly.spineLinePx = value;
    for (const RunSettings& settings : {frameOnly, spineOnly}) {
      cv::Mat canvas = whiteCanvas(200, 80);
      drawPrintMarks(canvas, 200, settings, "/nonexistent/");
      for (int y = 0; y < 40; ++y) EXPECT_EQ(canvas.at<cv::Vec3b>(y, 100), y < rows ? kBlack : kWhite) << y;
    }
  }
}

// An odd spine size draws the same columns as the even size below it.
TEST(PrintMarks, OddSpineSizeCoversTheSameColumns) {
  // 10 gives 118.11 px and 10.1 gives 119.29; truncated to 118 and 119, both halve to 59 in
  // integer division, so both spines span 141 to 259.
  for (const char* job : {R"({"spineSize": 10, "spineLine": 0.1})", R"({"spineSize": 10.1, "spineLine": 0.1})"}) {
    SCOPED_TRACE(job);
    cv::Mat canvas = whiteCanvas(400, 10);
    drawPrintMarks(canvas, 400, marksFromJob(job), "/nonexistent/");
    cv::Mat expected = whiteCanvas(400, 10);
    blackRows(expected, 200 - 59, 200 + 59, 0, 1);
    blackRows(expected, 200 - 59, 200 + 59, 8, 9);
    EXPECT_EQ(differences(canvas, expected), 0);
  }
}

// Spine and ticks centre on the page; corners, frame and the strip sit at
// the canvas edge, and the strip covers the corner marks drawn before it.
TEST(PrintMarks, MarksBesideABarcodeStrip) {
  // The canvas is 30 px wider than the 2480-px page, and the strip's colour tells it apart from
  // black marks and white page.
  test::TempDir dir;
  const cv::Vec3b stripColour(40, 80, 120);
  test::writeImage(dir.file("code.png"), cv::Mat(5000, 30, CV_8UC3, cv::Scalar(40, 80, 120)));
  RunSettings settings = marksFromJob(kExampleJob);
  settings.barcodeFile = "code.png";
  cv::Mat canvas = whiteCanvas(2510, 3508);
  drawPrintMarks(canvas, 2480, settings, dir.path() + "/");
  const auto at = [&](int x, int y) { return canvas.at<cv::Vec3b>(y, x); };

  EXPECT_EQ(at(1121, 20), kWhite);  // spine from 1240 - 118 to 1240 + 118
  EXPECT_EQ(at(1122, 20), kBlack);
  EXPECT_EQ(at(1358, 20), kBlack);
  EXPECT_EQ(at(1359, 20), kWhite);
  for (const int x : {1122, 1123, 1239, 1240, 1356, 1357}) EXPECT_EQ(at(x, 100), kBlack) << x;
  EXPECT_EQ(at(1238, 100), kWhite);
  EXPECT_EQ(at(1241, 100), kWhite);
  EXPECT_EQ(at(1358, 100), kWhite);

  // Top-right corner mark on the page part, measured from the canvas edge.
  cv::Mat expected = whiteCanvas(2510, 3508);
  line(expected, 2449, 0, 2509, 59);
  line(expected, 2450, 0, 2509, 58);
  // Leaves out the two frame rows and every column from 2479 on, where edge lines and strip lie.
  const cv::Rect pagePart(2440, 2, 39, 60);
  EXPECT_EQ(differences(canvas(pagePart), expected(pagePart)), 0);
  EXPECT_EQ(at(2449, 20), kWhite);

  // Between the frame rows the strip colour survives inside the strip.
  for (int y = 2; y < 3506; ++y) {
    ASSERT_EQ(at(2481, y), stripColour) << y;  // no corner mark on the strip
    ASSERT_EQ(at(2507, y), stripColour) << y;
  }
  for (const int x : {2479, 2480, 2508, 2509}) {  // edge lines, then the frame over the strip
    for (int y = 0; y < 3508; ++y) ASSERT_EQ(at(x, y), kBlack) << x << ", " << y;
  }
  EXPECT_EQ(at(2495, 1), kBlack);
  EXPECT_EQ(at(2495, 3506), kBlack);
}

// The thickness loops stop where nothing more can change the page: a huge or
// infinite mark size finishes at once with the pixels the unbounded loops
// would leave.
TEST(PrintMarks, AbsurdSizesFinishWithTheSamePixels) {
  // A 10 px spine on a 60-wide canvas covers columns 25 to 35; a spine line of 1e30 or infinity
  // must still end with all 40 rows of them black.
  const float inf = std::numeric_limits<float>::infinity();
  RunSettings deepSpine;
  deepSpine.spineSizePx = 10;
  deepSpine.spineLinePx = 1e30f;
  RunSettings endlessSpine = deepSpine;
  endlessSpine.spineLinePx = inf;
  for (const RunSettings& settings : {deepSpine, endlessSpine}) {
    cv::Mat canvas = whiteCanvas(60, 40);
    drawPrintMarks(canvas, 60, settings, "/nonexistent/");
    cv::Mat expected = whiteCanvas(60, 40);
    blackRows(expected, 25, 35, 0, 39);
    EXPECT_EQ(differences(canvas, expected), 0);
  }

  // With every size out of range and a side line from 1e9 up, the frame alone blackens the whole
  // 60 x 40 canvas.
  RunSettings everything;
  everything.spineSizePx = INT_MAX;
  everything.spineLinePx = inf;
  everything.cornerWidthPx = 1e30f;
  everything.cornerHeightPx = -1e30f;
  for (const float sideLine : {1e9f, 1e30f, inf}) {
    everything.sideLinePx = sideLine;
    cv::Mat canvas = whiteCanvas(60, 40);
    drawPrintMarks(canvas, 50, everything, "/nonexistent/");
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0) << sideLine;
  }
}

// The same marks drawn by loops that run every pass, with no stopping bound.
cv::Mat unboundedMarks(int width, int height, int pageWidth, const RunSettings& s) {
  cv::Mat c = whiteCanvas(width, height);
  const int m = pageWidth / 2, a = m - s.spineSizePx / 2, b = m + s.spineSizePx / 2;
  // yB, where the lower ticks stop, is 118.11 px above the last row, truncated.
  const int r = width - 1, d = height - 1, yB = static_cast<int>(d - 118.11023622047244);
  const float T = s.sideLinePx, CW = s.cornerWidthPx, CH = s.cornerHeightPx;
  // Pass i draws row i from the top and from the bottom; float(i) < v gives ceil(v) passes.
  for (int i = 0; s.spineSizePx > 0 && static_cast<float>(i) < s.spineLinePx; ++i) {
    line(c, a, i, b, i);
    line(c, a, d - i, b, d - i);
  }
  // Ticks need a spine and a positive side line; the middle one starts T / 2 left of m, the right
  // one T left of b.
  for (int n = 0; s.spineSizePx > 0 && T > 0 && static_cast<float>(n) < T; ++n) {
    const float u = static_cast<float>(n);
    const int xs[] = {a + n, static_cast<int>(static_cast<float>(m) - T * 0.5f + u),
                      static_cast<int>(static_cast<float>(b) - T + u)};
    for (const int x : xs) line(c, x, 0, x, 118);
    for (const int x : xs) line(c, x, d, x, yB);
  }
  // Pass count follows the side line; each pass moves all four diagonals one pixel toward their
  // corners.
  for (int n = 0; CW != 0 && T > 0 && static_cast<float>(n) < T; ++n) {
    const float u = static_cast<float>(n);
    const float fr = static_cast<float>(r), fd = static_cast<float>(d);
    line(c, 0, static_cast<int>(CH - u - 1.0f), static_cast<int>(CW - u - 1.0f), 0);
    line(c, static_cast<int>(fr - CW + u), 0, r, static_cast<int>(CH - u));
    line(c, 0, static_cast<int>(fd - CH + u), static_cast<int>(CW - u - 1.0f), d);
    line(c, static_cast<int>(fr - CW + u), d, r, static_cast<int>(fd - CH + u));
  }
  for (int n = 0; static_cast<float>(n) < T; ++n) {
    line(c, 0, n, r, n);
    line(c, 0, d - n, r, d - n);
    line(c, n, 0, n, d);
    line(c, r - n, 0, r - n, d);
  }
  return c;
}

// Around and beyond the stopping bound, with marks that only reach the
// canvas in late passes, the bounded drawing matches the unbounded one.
TEST(PrintMarks, StoppingBoundLeavesThePageUnchanged) {
  // A 23 x 17 canvas with a 19-px page; corner heights of 150 minus the width keep corner lines
  // off the canvas until late passes.
  for (const int spine : {6, 90}) {
    for (const float sideLine : {4.5f, 8.0f, 8.5f, 16.2f, 17.0f, 23.5f, 70.0f, 400.0f}) {
      for (const float reach : {-40.0f, 3.0f, 25.0f, 120.0f}) {
        RunSettings settings;
        settings.spineSizePx = spine;
        settings.spineLinePx = 2.5f;
        settings.sideLinePx = sideLine;
        settings.cornerWidthPx = reach;
        settings.cornerHeightPx = 150.0f - reach;
        cv::Mat canvas = whiteCanvas(23, 17);
        drawPrintMarks(canvas, 19, settings, "/nonexistent/");
        EXPECT_EQ(differences(canvas, unboundedMarks(23, 17, 19, settings)), 0)
            << spine << " " << sideLine << " " << reach;
      }
    }
  }
}

}  // namespace
}  // namespace montaja
