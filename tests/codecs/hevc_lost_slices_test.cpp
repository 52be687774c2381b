// A HEIC whose HEVC stream lost slices: libde265 decodes what is left with
// no warning, and the blocks of the lost slices were never written. The
// picture is refused, the same way whatever the heap held before.

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compose/base/memory_policy.h"
#include "compose/codecs/heif_picture.h"
#include "tests/support/child_process.h"
#include "tests/support/heif_samples.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kSide = 256;

Bytes fourSliceHeic() { return test::heifInSlices(kSide, 4); }

std::string outcome(const Bytes& file) {
  std::string why;
  const cv::Mat picture = decodeHeif(file.data(), file.size(), why);
  if (picture.empty()) return "refused: " + why;
  return std::string(reinterpret_cast<const char*>(picture.data), picture.total() * picture.elemSize());
}

TEST(HevcLostSlices, TheWholeStreamDecodesInFourSlices) {
  const Bytes file = fourSliceHeic();
  ASSERT_EQ(test::heifSlices(file).size(), 4u);
  std::string why;
  const cv::Mat picture = decodeHeif(file.data(), file.size(), why);
  ASSERT_EQ(picture.size(), cv::Size(kSide, kSide)) << why;
  // Every quarter of rows holds the photo, none the fill the decoder was given.
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int y = quarter * kSide / 4 + 20, x = 100;
    const int expected = (x * 5 + y * 3) % 256;  // red: the first sample, stored last
    EXPECT_NEAR(picture.at<cv::Vec3b>(y, x)[2], expected, 24) << "quarter " << quarter;
  }
}

TEST(HevcLostSlices, APictureWithLostSlicesIsRefusedWhateverTheHeapHeld) {
  const Bytes whole = fourSliceHeic();
  ASSERT_EQ(test::heifSlices(whole).size(), 4u);
  const struct {
    std::vector<int> lost;
    const char* why;
  } cases[] = {
      {{1, 2, 3}, "HEVC stream leaves part of the picture undecoded"},
      {{2}, "HEVC stream leaves part of the picture undecoded"},
      {{3}, "HEVC stream leaves part of the picture undecoded"},
      {{0}, "HEVC stream gives no picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("lost slices from " + std::to_string(c.lost.front()));
    const Bytes file = test::heifWithLostSlices(whole, c.lost);
    // The run's heap keeps freed memory: each decode follows a whole
    // decode and freed blocks of another byte.
    const test::ChildResult run = test::runInChild([&] {
      setMemoryPolicy();
      std::string first;
      for (int pass = 0; pass < 4; ++pass) {
        outcome(whole);
        {
          std::vector<unsigned char> previous(64 << 20, static_cast<unsigned char>(0x35 * pass + 1));
          volatile unsigned char keep = previous[12345];
          (void)keep;
        }
        const std::string result = outcome(file);
        if (pass == 0) first = result;
        if (result != first) return 1;
        if (result.rfind("refused: ", 0) != 0) return 2;
      }
      return 0;
    });
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string result = outcome(file);
    EXPECT_NE(result.find(c.why), std::string::npos) << result.substr(0, 200);
    EXPECT_EQ(result.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace montaja
