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

// A photo-like 256 x 256 HEIC coded in four slices, one per row of CTUs.
Bytes fourSliceHeic() {
  return test::heifFile(
      heif_compression_HEVC, kSide, kSide, 8, false,
      [](int x, int y, int c) { return (x * 5 + y * 3 + c * 70) % 256; }, nullptr, {},
      {{"x265:ctu", "64"}, {"x265:slices", "4"}});
}

std::size_t number(const Bytes& bytes, std::size_t at) {
  return std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
         std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The positions of the slice NAL units in the file's mdat (one image).
std::vector<std::size_t> slices(const Bytes& file) {
  std::size_t at = 0;
  while (at + 8 <= file.size() && std::string(file.begin() + at + 4, file.begin() + at + 8) != "mdat") {
    at += number(file, at);
  }
  std::vector<std::size_t> found;
  const std::size_t end = at + number(file, at);
  for (at += 8; at + 4 < end; at += 4 + number(file, at)) {
    if ((file[at + 4] >> 1 & 0x3F) < 32) found.push_back(at + 4);  // coded slice segments
  }
  return found;
}

// The file with the slices numbered in `lost` turned into filler data,
// which decoders skip: as if they never arrived.
Bytes withLostSlices(Bytes file, const std::vector<int>& lost) {
  const std::vector<std::size_t> at = slices(file);
  for (const int slice : lost) file[at[slice]] = static_cast<unsigned char>((file[at[slice]] & 0x81) | 38 << 1);
  return file;
}

std::string outcome(const Bytes& file) {
  std::string why;
  const cv::Mat picture = decodeHeif(file.data(), file.size(), why);
  if (picture.empty()) return "refused: " + why;
  return std::string(reinterpret_cast<const char*>(picture.data), picture.total() * picture.elemSize());
}

TEST(HevcLostSlices, TheWholeStreamDecodesInFourSlices) {
  const Bytes file = fourSliceHeic();
  ASSERT_EQ(slices(file).size(), 4u);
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
  ASSERT_EQ(slices(whole).size(), 4u);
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
    const Bytes file = withLostSlices(whole, c.lost);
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
