// How deep the platform decoder holds a grey picture, told by its first bytes.

#include "compose/decode/pixel_depth_probe.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace montaja {
namespace {

TEST(ProbePixelDepth, PitchOverWidthOfTheModelledBitmap) {
  const std::string png("\x89PNG\r\n\x1A\n-rest-", 14), jpeg("\xFF\xD8\xFF\xE0 grey jpeg"),
      cutPng = png.substr(0, 7), none;
  struct Case {
    const std::string& file;
    int width;
    int depth;
    int ratio;
  };
  const std::vector<Case> cases = {
      // 8 bits per pixel: pitch 4 * ceil(width / 4)
      {jpeg, 1, CV_8U, 4},
      {jpeg, 2, CV_8U, 2},
      {jpeg, 3, CV_8U, 1},
      {jpeg, 4, CV_8U, 1},
      {jpeg, 5, CV_8U, 1},
      {jpeg, 100, CV_8U, 1},
      // 32 bits per pixel: PNG signature, or samples deeper than 8 bits
      {png, 100, CV_8U, 4},
      {png, 1, CV_8U, 4},
      {jpeg, 100, CV_16U, 4},
      // a signature cut short, or no bytes, counts as held at 8 bits per pixel
      {cutPng, 100, CV_8U, 1},
      {none, 100, CV_8U, 1},
      {none, 2, CV_8U, 2},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.file.data());
    EXPECT_EQ(probePixelDepth(bytes, c.file.size(), c.width, CV_ELEM_SIZE1(c.depth)), c.ratio)
        << "signature " << c.file.substr(0, 4) << " width " << c.width;
  }
}

}  // namespace
}  // namespace montaja
