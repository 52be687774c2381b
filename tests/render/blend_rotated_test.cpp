#include "compose/render/blend_rotated.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "tests/reference/reference_loops.h"

namespace montaja {
using test::referenceBlend;
namespace {

const cv::Vec3b kWhite(255, 255, 255);

cv::Mat whiteCanvas(int width, int height) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(255));
}

// Random colours; opacity drawn from `alphas` (empty: a 3-channel picture).
cv::Mat randomPicture(int width, int height, std::vector<uchar> alphas, uint64 seed = 7) {
  cv::RNG rng(seed);
  cv::Mat picture(height, width, alphas.empty() ? CV_8UC3 : CV_8UC4);
  for (int y = 0; y < height; ++y) {
    uchar* p = picture.ptr(y);
    for (int x = 0; x < width; ++x, p += picture.channels()) {
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uchar>(rng.uniform(0, 256));
      if (!alphas.empty()) p[3] = alphas[rng.uniform(0, static_cast<int>(alphas.size()))];
    }
  }
  return picture;
}

std::string modeName(BlendMode mode) {
  return mode == BlendMode::kLetterbox ? "letterbox" : "stretch";
}

// Turned pictures, partly off the page on every side, against the plain
// form; drawn by the vector scan where the processor has one and by the
// plain loop (OpenCV's optimisations off).
TEST(BlendRotated, TurnedPicturesMatchThePlainForm) {
  const struct {
    double r;
    int x, y, w, h;
  } placements[] = {{-30, 120, 140, 180, 100},  {90, 80, 20, 200, 90},
                    {180, 140, 100, 220, 120},  {0.02, -14, -10, 160, 140},
                    {0.02, 240, 180, 140, 100}, {33.3, 40, 0, 0, 0}};
  // Partial opacity everywhere: the two precisions of the mixing part ways
  // only in rare pixels. Wholly opaque: the mixing's opacity just above 1
  // moves a sample within a hair of a whole number across it.
  std::vector<uchar> anyOpacity(256);
  for (int a = 0; a < 256; ++a) anyOpacity[a] = static_cast<uchar>(a);
  const std::vector<uchar> kindsOfOpacity[] = {{}, {0, 1, 10, 128, 254, 255}, anyOpacity, {255}};
  const bool wasOptimized = cv::useOptimized();
  for (bool optimized : {true, false}) {
    cv::setUseOptimized(optimized);
    for (BlendMode mode : {BlendMode::kLetterbox, BlendMode::kStretch}) {
      for (const auto& alphas : kindsOfOpacity) {
        const cv::Mat picture = randomPicture(67, 41, alphas);
        for (const auto& p : placements) {
          if (mode == BlendMode::kStretch && p.w == 0) continue;
          SCOPED_TRACE(modeName(mode) + (optimized ? " vector" : " plain") + " opacities " +
                       std::to_string(alphas.size()) + " r " + std::to_string(p.r) + " at " +
                       std::to_string(p.x) + "," + std::to_string(p.y));
          cv::Mat expected = randomPicture(300, 220, {}, 3);
          cv::Mat actual = expected.clone();
          referenceBlend(expected, picture, p.x, p.y, p.w, p.h, p.r, mode);
          EXPECT_EQ(blendRotated(actual, picture, p.x, p.y, p.w, p.h, p.r, mode), "");
          EXPECT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0);
          EXPECT_GT(cv::norm(actual, randomPicture(300, 220, {}, 3), cv::NORM_L1), 0)
              << "nothing drawn";
        }
      }
    }
  }
  cv::setUseOptimized(wasOptimized);
}

// An opaque picture at r = 0 lands on whole cells: page pixel (x + j, y + i)
// takes the resized picture's pixel (j + colShift, i + rowShift) exactly.
TEST(BlendRotated, LetterboxPlacesTheFittedPictureOnePixelShort) {
  const struct {
    cv::Size picture;
    int w, h;
    cv::Size resized;
    int rowShift, colShift, rows, cols;
  } cases[] = {
      {{400, 200}, 100, 100, {99, 50}, 1, 0, 49, 99},  // row 0 of the picture is never drawn
      {{200, 400}, 100, 100, {50, 99}, 0, 1, 99, 49},
      {{60, 40}, 30, 20, {29, 19}, 0, 0, 19, 29},      // same aspect ratio as the box
      {{600, 200}, 300, 0, {299, 99}, 0, 0, 99, 299},  // height from the aspect ratio
      {{50, 30}, 0, 0, {49, 29}, 0, 0, 29, 49},        // the picture's own size
  };
  const int x = 7, y = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + " in " +
                 std::to_string(c.w) + "x" + std::to_string(c.h));
    const cv::Mat picture = randomPicture(c.picture.width, c.picture.height, {255});
    cv::Mat resized;
    cv::resize(picture, resized, c.resized, 0, 0, cv::INTER_CUBIC);
    cv::Mat expected = whiteCanvas(320, 140);
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.cols; ++j) {
        const cv::Vec4b p = resized.at<cv::Vec4b>(i + c.rowShift, j + c.colShift);
        expected.at<cv::Vec3b>(y + i, x + j) = cv::Vec3b(p[0], p[1], p[2]);
      }
    }
    cv::Mat canvas = whiteCanvas(320, 140);
    blendRotated(canvas, picture, x, y, c.w, c.h, 0, BlendMode::kLetterbox);
    EXPECT_EQ(cv::norm(expected, canvas, cv::NORM_INF), 0);
  }
}

// An odd spare room puts every page row halfway between two box rows.
TEST(BlendRotated, LetterboxOddSpareRoomMixesTwoRowsEvenly) {
  const cv::Mat picture = randomPicture(10, 4, {255});
  cv::Mat box = cv::Mat::zeros(5, 10, CV_8UC4);  // fitted 10 x 4, clipped to 9 x 3 at the corner
  cv::Mat region = box(cv::Rect(0, 0, 9, 3));
  cv::resize(picture, region, region.size(), 0, 0, cv::INTER_CUBIC);
  cv::Mat canvas = whiteCanvas(20, 12);
  blendRotated(canvas, picture, 3, 2, 10, 5, 0, BlendMode::kLetterbox);
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 2; ++i) {  // both neighbours opaque
      const cv::Vec4b top = box.at<cv::Vec4b>(i, j), bottom = box.at<cv::Vec4b>(i + 1, j);
      const cv::Vec3b expected = j < 9
                                     ? cv::Vec3b((top[0] + bottom[0]) / 2, (top[1] + bottom[1]) / 2,
                                                 (top[2] + bottom[2]) / 2)
                                     : kWhite;  // the last box column is only a neighbour
      EXPECT_EQ(canvas.at<cv::Vec3b>(2 + i, 3 + j), expected) << "row " << i << " column " << j;
    }
    EXPECT_EQ(canvas.at<cv::Vec3b>(2 + 3, 3 + j), kWhite) << "transparent rows, column " << j;
  }
}

// Stretch mode at r = 0 samples whole cells; the last column and row of the
// box are only neighbours and stay untouched on the page.
TEST(BlendRotated, StretchAtRightAngleZeroCopiesTheResizedPicture) {
  for (const auto& alphas : {std::vector<uchar>{}, std::vector<uchar>{255}}) {
    const cv::Mat picture = randomPicture(7, 5, alphas);
    cv::Mat resized;
    cv::resize(picture, resized, cv::Size(12, 9), 0, 0, cv::INTER_CUBIC);
    cv::Mat expected = whiteCanvas(20, 15);
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 11; ++j) {
        const uchar* p = resized.ptr(i) + j * resized.channels();
        expected.at<cv::Vec3b>(3 + i, 4 + j) = cv::Vec3b(p[0], p[1], p[2]);
      }
    }
    cv::Mat canvas = whiteCanvas(20, 15);
    blendRotated(canvas, picture, 4, 3, 12, 9, 0, BlendMode::kStretch);
    EXPECT_EQ(cv::norm(expected, canvas, cv::NORM_INF), 0) << picture.channels() << " channels";
  }
}

// Content 1000 x 500 turned by 90 degrees (cos 0.0000463, sin 0.999999999)
// about (100, 100): corners truncated toward zero (100, 100), (100, 1099),
// (-399, 1100), (-399, 100), a bounding box of 499 x 1000 with no + 1. About
// (500, 100) the corners' x values 0.046 and 0.0000005 truncate to 0, giving
// 500 x 1000 from (0, 100). The strict cell test then drops the first column
// and, on the page, the last row's right part.
TEST(BlendRotated, QuarterTurnCoversTheTruncatedBoundingBox) {
  const struct {
    int x;
    cv::Size canvas;
    cv::Rect drawn;
  } cases[] = {{100, {200, 1200}, {0, 100, 100, 999}}, {500, {600, 1200}, {1, 100, 499, 1000}}};
  const cv::Mat black(5, 10, CV_8UC3, cv::Scalar::all(0));
  for (const auto& c : cases) {
    cv::Mat canvas = whiteCanvas(c.canvas.width, c.canvas.height);
    blendRotated(canvas, black, c.x, 100, 1000, 500, 90, BlendMode::kStretch);
    cv::Mat changed;
    cv::inRange(canvas, cv::Scalar::all(0), cv::Scalar::all(254), changed);
    EXPECT_EQ(cv::boundingRect(changed), c.drawn) << "anchor x " << c.x;
    EXPECT_EQ(cv::norm(canvas, cv::NORM_INF, changed), 0) << "drawn pixels are black";
  }
}

// Opacity samples up to 2673 (2^20 * 255 * 0.00001 = 2673.9) leave the page
// alone; from 2674 on they mix, which takes a white page down to 254 for a
// picture darker than white. A faint dot on every other pixel gives samples
// of 512 + the dot's weight fx * fy: 2674 and 2672 occur (2162 = 46 * 47,
// 2160 = 45 * 48), 2673 cannot (2161 is prime).
TEST(BlendRotated, FaintestOpacityThatMixes) {
  cv::Mat picture(1000, 1000, CV_8UC4, cv::Scalar(40, 90, 160, 0));
  for (int y = 0; y < picture.rows; y += 2) {
    for (int x = 0; x < picture.cols; x += 2) picture.at<cv::Vec4b>(y, x)[3] = 1;
  }
  for (BlendMode mode : {BlendMode::kLetterbox, BlendMode::kStretch}) {
    SCOPED_TRACE(modeName(mode));
    cv::Mat canvas = whiteCanvas(1000, 1000);
    cv::Mat opacity(canvas.size(), CV_32S, cv::Scalar(-1));
    cv::Mat scratch = canvas.clone();
    referenceBlend(scratch, picture, 0, 0, 1000, 1000, 0.7, mode, &opacity);
    blendRotated(canvas, picture, 0, 0, 1000, 1000, 0.7, mode);
    int below = 0, above = 0;
    for (int Y = 0; Y < canvas.rows; ++Y) {
      for (int X = 0; X < canvas.cols; ++X) {
        const int A = opacity.at<int>(Y, X);
        if (A >= 0 && A <= 2673) {
          below += A == 2672;
          EXPECT_EQ(canvas.at<cv::Vec3b>(Y, X), kWhite) << "A " << A;
        } else if (A >= 2674 && A <= 2700) {
          above += A == 2674;
          EXPECT_EQ(canvas.at<cv::Vec3b>(Y, X), cv::Vec3b(254, 254, 254)) << "A " << A;
        }
      }
    }
    ASSERT_GT(below, 0);
    ASSERT_GT(above, 0);
  }
}

// A faint colour mixed into a page on whole cells: 120 at opacity 15 over
// 137 comes to 136.0000000 when the page's share is a single-precision
// product, and to 135.9999962 in double precision.
TEST(BlendRotated, EachModeMixesInItsOwnPrecision) {
  const cv::Mat picture(40, 60, CV_8UC4, cv::Scalar(120, 120, 120, 15));
  for (const auto& [mode, byte] :
       {std::pair{BlendMode::kLetterbox, 136}, std::pair{BlendMode::kStretch, 135}}) {
    cv::Mat canvas(30, 40, CV_8UC3, cv::Scalar::all(137));
    blendRotated(canvas, picture, 2, 3, 30, 20, 0, mode);
    cv::Mat expected(30, 40, CV_8UC3, cv::Scalar::all(137));
    expected(cv::Rect(2, 3, 29, 19)).setTo(cv::Scalar::all(byte));
    EXPECT_EQ(cv::norm(expected, canvas, cv::NORM_INF), 0) << modeName(mode);
  }
}

// A grey picture is drawn exactly as its grey repeated in three channels.
TEST(BlendRotated, GreyPictureDrawsAsColour) {
  cv::Mat grey(30, 40, CV_8UC1), colour;
  cv::RNG(5).fill(grey, cv::RNG::UNIFORM, 0, 256);
  cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  for (BlendMode mode : {BlendMode::kLetterbox, BlendMode::kStretch}) {
    cv::Mat fromGrey = whiteCanvas(80, 80), fromColour = whiteCanvas(80, 80);
    blendRotated(fromGrey, grey, 10, 5, 50, 60, -20, mode);
    blendRotated(fromColour, colour, 10, 5, 50, 60, -20, mode);
    EXPECT_EQ(cv::norm(fromGrey, fromColour, cv::NORM_INF), 0) << modeName(mode);
    EXPECT_GT(cv::norm(fromGrey, whiteCanvas(80, 80), cv::NORM_L1), 0) << modeName(mode);
  }
}

// Boxes that hold nothing draw nothing, quietly; a box image too large to
// make is reported. None of them may throw or touch the page.
TEST(BlendRotated, BoxesWithoutRoomDrawNothing) {
  const struct {
    const char* what;
    BlendMode mode;
    cv::Size picture;
    int x, y, w, h;
    double r;
    bool reported;
  } cases[] = {
      {"zero width", BlendMode::kStretch, {30, 20}, 5, 5, 0, 10, 0, false},
      {"negative height", BlendMode::kStretch, {30, 20}, 5, 5, 10, -4, 0, false},
      {"one pixel wide", BlendMode::kStretch, {30, 20}, 5, 5, 1, 10, 0, false},
      {"negative width", BlendMode::kLetterbox, {30, 20}, 5, 5, -10, 0, 0, false},
      {"height derived as 0", BlendMode::kLetterbox, {300, 2}, 5, 5, 100, 0, 0, false},
      {"fitted height 0", BlendMode::kLetterbox, {1000, 1}, 5, 5, 10, 10, 0, false},
      {"fitted height 1 clipped away", BlendMode::kLetterbox, {100, 1}, 5, 5, 100, 2, 0, false},
      {"wholly off the page", BlendMode::kStretch, {30, 20}, -500, 5, 100, 50, 10, false},
      {"angle too large to turn by", BlendMode::kStretch, {30, 20}, 5, 5, 40, 30, 1e308, false},
      {"box too large", BlendMode::kStretch, {30, 20}, 5, 5, 1000000000, 10, 0, true},
      {"derived side beyond 32 bits",
       BlendMode::kLetterbox,
       {30, 20},
       5,
       5,
       2000000000,
       0,
       0,
       true},
      {"sides within int, area too large",
       BlendMode::kLetterbox,
       {30, 20},
       5,
       5,
       40000,
       40000,
       0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cv::Mat canvas = whiteCanvas(60, 50);
    const cv::Mat picture = randomPicture(c.picture.width, c.picture.height, {255});
    const std::string problem = blendRotated(canvas, picture, c.x, c.y, c.w, c.h, c.r, c.mode);
    EXPECT_EQ(!problem.empty(), c.reported) << problem;
    EXPECT_EQ(cv::norm(canvas, whiteCanvas(60, 50), cv::NORM_INF), 0);
  }
}

}  // namespace
}  // namespace montaja
