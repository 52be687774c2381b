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

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kSide = 256;

heif_error append(heif_context*, const void* data, size_t size, void* out) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), static_cast<const unsigned char*>(data),
                static_cast<const unsigned char*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A photo-like 256 x 256 HEIC coded in four slices, one per row of CTUs.
Bytes fourSliceHeic() {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoder_set_parameter_string(encoder, "x265:ctu", "64");
  heif_encoder_set_parameter_string(encoder, "x265:slices", "4");
  heif_image* image = nullptr;
  heif_image_create(kSide, kSide, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, kSide, kSide, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide * 3; ++x) {
      plane[y * stride + x] = static_cast<std::uint8_t>((x / 3 * 5 + y * 3 + x % 3 * 70) % 256);
    }
  }
  Bytes file;
  if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
    heif_writer writer{1, append};
    heif_context_write(context, &writer, &file);
  }
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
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
