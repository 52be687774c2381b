#include "compose/imaging/resize_bicubic.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace montaja {
namespace {

std::string describe(cv::Size from, cv::Size to, int type) {
  return std::to_string(from.width) + "x" + std::to_string(from.height) + " -> " +
         std::to_string(to.width) + "x" + std::to_string(to.height) + " type " +
         std::to_string(type);
}

// Every size class against OpenCV's own bicubic resize, byte for byte: one
// pixel sides, enlarging and reducing, rows whose value count is or is not a
// multiple of eight, noise and smooth pictures (the rounding of the second
// pass), by the vector passes and by the plain ones.
TEST(ResizeBicubic, GivesOpenCVsPixels) {
  const cv::Size sizes[][2] = {
      {{1, 1}, {5, 3}},       {{7, 1}, {1, 9}},       {{2, 2}, {2, 2}},
      {{13, 9}, {31, 17}},    {{31, 17}, {7, 5}},     {{40, 3}, {33, 8}},
      {{67, 41}, {300, 220}}, {{300, 220}, {67, 41}}, {{240, 160}, {301, 199}},
      {{64, 48}, {64, 97}},   {{5, 400}, {9, 123}}};
  const bool wasOptimized = cv::useOptimized();
  cv::RNG rng(11);
  for (bool optimized : {true, false}) {
    cv::setUseOptimized(optimized);
    for (int type : {CV_8UC3, CV_8UC4, CV_8UC1, CV_16UC3}) {
      for (const auto& size : sizes) {
        for (bool smooth : {false, true}) {
          SCOPED_TRACE(describe(size[0], size[1], type) + (optimized ? " vector" : " plain"));
          cv::Mat source(size[0], type);
          rng.fill(source, cv::RNG::UNIFORM, 0, type == CV_16UC3 ? 65536 : 256);
          if (smooth) cv::GaussianBlur(source, source, cv::Size(5, 5), 0);
          cv::Mat expected, actual(size[1], type);
          cv::resize(source, expected, size[1], 0, 0, cv::INTER_CUBIC);
          resizeBicubic(source, actual);
          EXPECT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0);
        }
      }
    }
  }
  cv::setUseOptimized(wasOptimized);
}

// Rows handed over one at a time give the whole picture's pixels, into a
// region of a larger image whose other pixels stay as they were; sizes where
// target rows need rows clamped at both ends, skip source rows, or share them.
TEST(ResizeBicubic, RowByRowGivesTheWholePicturesPixels) {
  const cv::Size sizes[][2] = {{{1, 1}, {5, 3}},     {{7, 1}, {1, 9}},       {{9, 2}, {4, 7}},
                               {{13, 3}, {31, 17}},  {{31, 17}, {7, 5}},     {{40, 301}, {33, 8}},
                               {{67, 41}, {300, 220}}, {{300, 220}, {67, 41}}, {{5, 400}, {9, 123}}};
  cv::RNG rng(12);
  for (int type : {CV_8UC3, CV_8UC4}) {
    ASSERT_TRUE(BicubicRows::available(type));
    for (const auto& size : sizes) {
      SCOPED_TRACE(describe(size[0], size[1], type));
      cv::Mat source(size[0], type), expected(size[1], type);
      rng.fill(source, cv::RNG::UNIFORM, 0, 256);
      resizeBicubic(source, expected);
      cv::Mat page(size[1].height + 2, size[1].width + 2, type, cv::Scalar::all(77));
      cv::Mat region = page(cv::Rect(cv::Point(1, 1), size[1]));
      BicubicRows rows(source.size(), region);
      for (int y = 0; y < source.rows; ++y) rows.add(source.ptr<uint8_t>(y));
      EXPECT_EQ(cv::norm(expected, region, cv::NORM_INF), 0);
      region.setTo(cv::Scalar::all(77));
      EXPECT_EQ(cv::countNonZero(page.reshape(1) != 77), 0);
    }
  }
  EXPECT_FALSE(BicubicRows::available(CV_8UC1));
}

// A row's values in whole groups of eight are mixed in single precision and
// rounded half to even, the rest in integers and rounded half up. Halving
// a row weights its neighbours -192, 1216, 1216, -192 (of 2048), so a 48
// between zeros gives exactly 28.5: 28 in the group, 29 after it.
TEST(ResizeBicubic, RoundsTheRowsLastValuesAsOpenCVDoes) {
  const bool wasOptimized = cv::useOptimized();
  for (bool optimized : {true, false}) {
    cv::setUseOptimized(optimized);
    cv::Mat source(1, 6, CV_8UC3, cv::Scalar::all(0));
    source.at<cv::Vec3b>(0, 4) = cv::Vec3b(0, 48, 48);
    cv::Mat halved(1, 3, CV_8UC3);
    resizeBicubic(source, halved);
    EXPECT_EQ(halved.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 28, 29)) << (optimized ? "vector" : "plain");
  }
  cv::setUseOptimized(wasOptimized);
}

// Into a region of a larger image, from a region of another: only the
// region changes.
TEST(ResizeBicubic, WritesOnlyTheTargetRegion) {
  cv::Mat picture(50, 70, CV_8UC4);
  cv::RNG(3).fill(picture, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat source = picture(cv::Rect(5, 4, 43, 29));
  cv::Mat box(60, 90, CV_8UC4, cv::Scalar::all(9));
  cv::Mat region = box(cv::Rect(3, 2, 81, 47));
  resizeBicubic(source, region);
  cv::Mat expected(60, 90, CV_8UC4, cv::Scalar::all(9)), resized;
  cv::resize(source, resized, region.size(), 0, 0, cv::INTER_CUBIC);
  resized.copyTo(expected(cv::Rect(3, 2, 81, 47)));
  EXPECT_EQ(cv::norm(expected, box, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace montaja
