// The colour steps on their own: the matrix-shaper fast path against its
// plain form, and lcms2's allocations held within the budget.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "compose/colour/lcms_handles.h"
#include "compose/colour/matrix_shaper.h"
#include "tests/support/test_profiles.h"

namespace montaja {
namespace {

using test::adobeRgb;
using test::Bytes;
using test::displayP3;
using test::kD65;
using test::largestDifference;
using test::printingCmyk;
using test::Profile;
using test::proPhoto;
using test::saved;

// The fast path, four pixels at a time, gives the bytes of the plain form:
// one pixel at a time, each sample clamped into the table.
cv::Mat oneAtATime(const MatrixShaper& s, cv::Mat image) {
  const auto encode = [&](float value) {
    const float step = value * MatrixShaper::kSteps + 0.5f;
    return s.encoded[step <= 0 ? 0 : step >= MatrixShaper::kSteps ? MatrixShaper::kSteps
                                                                 : static_cast<int>(step)];
  };
  for (int y = 0; y < image.rows; ++y) {
    unsigned char* pixel = image.ptr(y);
    for (int x = 0; x < image.cols; ++x, pixel += image.channels()) {
      const float r = s.linear[0][pixel[2]], g = s.linear[1][pixel[1]], b = s.linear[2][pixel[0]];
      const float* m = s.matrix;
      pixel[2] = encode(m[0] * r + m[1] * g + m[2] * b);
      pixel[1] = encode(m[3] * r + m[4] * g + m[5] * b);
      pixel[0] = encode(m[6] * r + m[7] * g + m[8] * b);
    }
  }
  return image;
}

// A hostile profile: a curve of negative gamma, whose light runs up to
// 1e15 times full (lcms2's own cap) just above black.
Bytes overflowingCurve() {
  const cmsFloat64Number parameters[5] = {-5, 1, 0, 0, 0};  // x ^ -5, and 0 at 0
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  Profile profile(cmsCreateRGBProfile(&kD65, &p3, curves));
  cmsFreeToneCurve(curve);
  return saved(profile);
}

TEST(ColourManagement, MatrixShaperGivesThePlainFormsBytes) {
  for (const Bytes& icc : {displayP3(), adobeRgb(), proPhoto(), overflowingCurve()}) {
    Profile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    auto shaper = std::make_unique<MatrixShaper>();
    ASSERT_TRUE(buildMatrixShaper(profile.get(), *shaper));
    for (const auto& channel : shaper->linear) {
      EXPECT_EQ(std::count_if(channel, channel + 256, [](float v) { return !(v >= 0 && v <= 1); }), 0);
    }
    for (const int type : {CV_8UC3, CV_8UC4}) {
      // Widths with every remainder of four; noise, much of it beyond sRGB.
      for (const int width : {1, 2, 3, 255, 258}) {
        cv::Mat noise(67, width, type);
        cv::randu(noise, 0, 256);
        cv::Mat fast = noise.clone();
        convertByMatrixShaper(*shaper, fast);
        EXPECT_EQ(largestDifference(fast, oneAtATime(*shaper, noise.clone())), 0) << width;
        if (type == CV_8UC4) {
          cv::Mat alpha, kept;
          cv::extractChannel(noise, alpha, 3);
          cv::extractChannel(fast, kept, 3);
          EXPECT_EQ(cv::countNonZero(alpha != kept), 0);
        }
      }
    }
  }
}

// Whatever else a profile holds, lcms2 allocates for it and its transforms
// within the budget: past it, an allocation fails as lcms2 expects.
TEST(ColourManagement, BoundedProfilesAllocateWithinTheirBudget) {
  std::string why;
  const BoundedProfile profile = openBoundedProfile(printingCmyk(), why);
  ASSERT_TRUE(profile) << why;
  const cmsContext context = cmsGetProfileContextID(profile.get());
  void* small = _cmsMalloc(context, 1 << 20);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(_cmsMalloc(context, static_cast<cmsUInt32Number>(kLcmsBudget)), nullptr);
  _cmsFree(context, small);
  void* whole = _cmsMalloc(context, static_cast<cmsUInt32Number>(kLcmsBudget / 2));
  EXPECT_NE(whole, nullptr);
  _cmsFree(context, whole);
}

}  // namespace
}  // namespace montaja
