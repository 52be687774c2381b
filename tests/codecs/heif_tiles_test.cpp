// HEIF grids decoded tile row by tile row: the strips are the whole
// picture's decode, sample for sample, on grids shaped as phones write them,
// with overhanging tiles, deeper samples and alpha; pictures the tiles
// cannot give alone are left to the whole decode; a damaged tile is refused
// as the whole decode refuses it.

#include "compose/codecs/heif_tiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/codecs/heif_picture.h"
#include "tests/support/heif_samples.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

// The strips, stacked; `channels` as begin() was told.
class Stacked : public HeifStripSink {
 public:
  // Records the size and channel count that the later strips are checked against; returning true
  // accepts the picture.
  bool begin(int width, int height, int channels) override {
    size_ = cv::Size(width, height);
    channels_ = channels;
    return true;
  }
  // Each strip must span the full width with the promised channels. cv::Mat::push_back appends its
  // rows, so the strips stack top to bottom into one picture, and the empty Mat takes the first
  // strip's type.
  void add(cv::Mat& strip) override {
    EXPECT_EQ(strip.cols, size_.width);
    EXPECT_EQ(strip.channels(), channels_);
    picture_.push_back(strip);
  }
  const cv::Mat& picture() const { return picture_; }

 private:
  cv::Size size_;
  int channels_ = 0;
  cv::Mat picture_;
};

// Sharp colour edges across every tile's borders, where chroma upsampled
// across a seam would show, over a gradient; alpha a ramp.
int photoSample(int x, int y, int c, int top) {
  // Checker squares of 37 x 29 pixels. Neither 256 nor 512 is divisible by 37 or 29, so square
  // edges cross the tile seams at varying offsets.
  const int square = ((x / 37) + (y / 29)) & 1;
  // Each channel is offset by 85, and a square adds 160 to channel 1 and 96 to the others. At x=0,
  // y=0 channel 1 gives 85 outside a square and 245 inside one.
  const int value = (x * 3 + y * 2 + c * 85 + square * (c == 1 ? 160 : 96)) % 256;
  // Channel 3 is alpha, a ramp. Both values are scaled by top/255 into the sample range, so 255
  // becomes 1023 at 10 bits.
  return c == 3 ? (x + 2 * y) % 256 * top / 255 : value * top / 255;
}

Bytes tiledFile(int width, int height, int tile, int bits, bool alpha) {
  test::HeifTiledPicture picture;
  picture.width = width;
  picture.height = height;
  picture.tileWidth = picture.tileHeight = tile;
  picture.bits = bits;
  picture.alpha = alpha;
  // top is 255 for 8 bits and 1023 for 10.
  const int top = (1 << bits) - 1;
  picture.sample = [top](int x, int y, int c) { return photoSample(x, y, c, top); };
  picture.parameters = {{"preset", "ultrafast"}};
  return test::heifTiledFile(picture);
}

TEST(HeifTiles, StripsAreTheWholeDecodeSampleForSample) {
  const struct {
    const char* name;
    int width, height, tile, bits;
    bool alpha;
  } cases[] = {
      {"8 x 6 tiles of 512, a phone's 4032 x 3024", 4032, 3024, 512, 8, false},
      {"8 x 5 tiles of 512, a 16:9 phone picture", 4000, 2252, 512, 8, false},
      {"last tiles overhanging by 232 and 12", 1048, 500, 256, 8, false},
      {"10-bit", 600, 400, 256, 10, false},
      {"alpha in every tile", 600, 400, 256, 8, true},
      {"one tile", 256, 256, 256, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = tiledFile(c.width, c.height, c.tile, c.bits, c.alpha);
    ASSERT_FALSE(file.empty());
    std::string why;
    // The whole-picture decode is the reference the stacked strips must equal.
    const cv::Mat whole = decodeHeif(file.data(), file.size(), why);
    ASSERT_EQ(whole.size(), cv::Size(c.width, c.height)) << why;
    Stacked strips;
    ASSERT_EQ(decodeHeifTiles(file.data(), file.size(), strips, why), HeifTiles::kDecoded) << why;
    ASSERT_EQ(strips.picture().size(), whole.size());
    ASSERT_EQ(strips.picture().type(), whole.type());
    // An infinity norm of 0 means no sample differs at all.
    EXPECT_EQ(cv::norm(strips.picture(), whole, cv::NORM_INF), 0);
  }
}

TEST(HeifTiles, PicturesTheTilesCannotGiveAloneAreLeftToTheWholeDecode) {
  const Bytes tile = tiledFile(256, 256, 256, 8, false);
  test::HeifGrid identity;
  identity.tile = test::heifFile(heif_compression_HEVC, 64, 64, 8, false,
                                 [](int x, int y, int c) { return photoSample(x, y, c, 255); });
  // Four 64-pixel tiles make a 128 x 128 grid that sits behind an identity item.
  identity.width = identity.height = identity.declaredWidth = identity.declaredHeight = 128;
  identity.identity = true;
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"an AVIF", test::heifFile(heif_compression_AV1, 64, 64, 8, false,
                                 [](int x, int y, int c) { return photoSample(x, y, c, 255); })},
      {"a grid behind an identity item", test::heifGridFile(identity)},
      {"no HEIF at all", Bytes(tile.begin(), tile.begin() + 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stacked strips;
    std::string why;
    // A declined picture must not reach the sink, so nothing is stacked.
    EXPECT_EQ(decodeHeifTiles(c.file.data(), c.file.size(), strips, why), HeifTiles::kDeclined);
    EXPECT_TRUE(strips.picture().empty());
  }
}

TEST(HeifTiles, ATileThatLostSlicesIsRefusedAsTheWholeDecodeRefusesIt) {
  test::HeifGrid grid;
  // Slice 2 is lost from this tile, and all six tiles share it. The 3 x 2 grid is 768 x 512,
  // cropped to 700 x 400.
  grid.tile = test::heifWithLostSlices(test::heifInSlices(256, 4), {2});
  grid.columns = 3;
  grid.rows = 2;
  grid.width = grid.declaredWidth = 700;
  grid.height = grid.declaredHeight = 400;
  const Bytes file = test::heifGridFile(grid);
  std::string whole, tiled;
  ASSERT_TRUE(decodeHeif(file.data(), file.size(), whole).empty());
  Stacked strips;
  ASSERT_EQ(decodeHeifTiles(file.data(), file.size(), strips, tiled), HeifTiles::kFailed);
  EXPECT_NE(tiled.find("HEVC stream leaves part of the picture undecoded"), std::string::npos) << tiled;
  // The tiled path must report the same message as the whole decode, not its own.
  EXPECT_EQ(tiled, whole);
  // Every tile is the damaged one, so the first tile row already fails and no strip is handed on.
  EXPECT_TRUE(strips.picture().empty());
}

}  // namespace
}  // namespace montaja
