// The arithmetic of the loader's pixel steps at its boundaries.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <vector>

#include "compose/imaging/apply_opacity.h"
#include "compose/imaging/depth_to_8bit.h"

namespace montaja {
namespace {

TEST(ApplyOpacity, AlphaTimesOpacityTruncated) {
  struct Case {
    double a;
    int alpha;
    int expected;
  };
  const std::vector<Case> cases = {
      {0.5, 255, 127},   {0.5, 201, 100}, {0.5, 200, 100}, {0.5, 2, 1},    {0.5, 1, 0},
      {0.29, 100, 28},  // 28.999999999999996 in double
      {0.999, 255, 254}, {0.999, 1, 0},   {0.0, 255, 0},   {-3.0, 255, 0}, {0.25, 0, 0},
  };
  for (const Case& c : cases) {
    cv::Mat image(1, 2, CV_8UC4, cv::Scalar(7, 8, 9, c.alpha));
    const cv::Mat result = applyOpacity(image, c.a);
    ASSERT_EQ(result.type(), CV_8UC4);
    EXPECT_EQ(result.at<cv::Vec4b>(0, 1), cv::Vec4b(7, 8, 9, c.expected))
        << "alpha " << c.alpha << " times " << c.a;
    EXPECT_EQ(image.at<cv::Vec4b>(0, 1)[3], c.alpha) << "the input is not changed";
  }
}

// A picture without alpha becomes four-channel with alpha 255, so 0.5 gives 127; grey is copied
// into all three colour channels.
TEST(ApplyOpacity, PicturesWithoutAlphaStartFromOpaque) {
  const cv::Mat colour(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(40));
  EXPECT_EQ(applyOpacity(colour, 0.5).at<cv::Vec4b>(1, 2), cv::Vec4b(10, 20, 30, 127));
  EXPECT_EQ(applyOpacity(grey, 0.5).at<cv::Vec4b>(1, 2), cv::Vec4b(40, 40, 40, 127));
}

// Values divide by 255, round to nearest and saturate: 127 / 255 = 0.498 gives 0, 128 gives 1, 383
// / 255 = 1.502 gives 2, 65535 / 255 = 257 gives 255, and negatives give 0.
TEST(DepthTo8Bit, DividesBy255RoundsAndSaturates) {
  struct Case {
    int depth;
    std::vector<double> values;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {CV_16U,
       {0, 127, 128, 255, 382, 383, 32767, 32768, 65535},
       {0, 0, 1, 1, 1, 2, 128, 129, 255}},
      {CV_16S, {-1, -32768, 127, 128, 32767}, {0, 0, 0, 1, 128}},
      {CV_32F, {0.0, 1.0, 127.4, 127.6, 1e6, -5.0}, {0, 0, 0, 1, 255, 0}},
  };
  for (const Case& c : cases) {
    cv::Mat values;
    // The doubles form a column, reshaped to one row and converted to the case's depth before the
    // call.
    cv::Mat(c.values).reshape(1, 1).convertTo(values, c.depth);
    const cv::Mat result = depthTo8Bit(values);
    ASSERT_EQ(result.type(), CV_8UC1);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(result.at<uchar>(0, static_cast<int>(i)), c.expected[i])
          << "depth " << c.depth << " value " << c.values[i];
    }
  }
  // The channel count is kept; only the depth changes.
  EXPECT_EQ(depthTo8Bit(cv::Mat(2, 2, CV_16UC4)).type(), CV_8UC4);
}

}  // namespace
}  // namespace montaja
