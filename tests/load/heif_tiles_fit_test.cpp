// A HEIF grid stretched to its box tile row by tile row gives the page the
// pixels and console lines of the grid decoded whole, converted, given its
// opacity and stretched; and a picture the tiles cannot give stays on the
// whole path.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "compose/imaging/resize_bicubic.h"
#include "compose/load/element_image_loader.h"
#include "tests/support/heif_samples.h"
#include "tests/support/test_files.h"
#include "tests/support/test_profiles.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

// Builds a tiled HEIF file whose samples follow a fixed pattern. Colour channels mix a gradient
// with a checkerboard of 37 by 29 pixel squares, and the alpha channel is (x + 2y) % 256. For
// example, at x=37, y=0 the square is 1, so green is (111 + 85 + 160) % 256 = 100.
Bytes tiledFile(int width, int height, int tile, bool alpha, const Bytes& icc) {
  test::HeifTiledPicture picture;
  picture.width = width;
  picture.height = height;
  picture.tileWidth = picture.tileHeight = tile;
  picture.alpha = alpha;
  picture.icc = icc;
  picture.sample = [](int x, int y, int c) {
    const int square = ((x / 37) + (y / 29)) & 1;
    return c == 3 ? (x + 2 * y) % 256 : (x * 3 + y * 2 + c * 85 + square * (c == 1 ? 160 : 96)) % 256;
  };
  picture.parameters = {{"preset", "ultrafast"}};
  return test::heifTiledFile(picture);
}

// One load's result: the stretched box, whether the loader fitted it while decoding, and the
// captured standard output (lines) and standard error (notes).
struct Loaded {
  cv::Mat box;
  bool fitted = false;
  std::string lines, notes;
};

// The picture in a box of `box`, or into `into` (a copy) when it is given.
Loaded load(const std::string& file, const Json::Value& opacity, cv::Size box, const cv::Mat* into,
            bool fitting) {
  PictureOptions options;
  options.colorManaged = true;
  // The switch is global, so it is put back to true once capture ends, leaving later loads on the
  // default.
  setFittingWhileDecoding(fitting);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Loaded out;
  // A fresh clone per call lets the tiled and whole loads start from the same page without one
  // seeing the other's drawing.
  cv::Mat target = into ? into->clone() : cv::Mat();
  const FittedPicture loaded = into ? loadElementImageInto("", Json::Value(file), opacity, target, options)
                                    : loadElementImageFitted("", Json::Value(file), opacity, box, options);
  out.notes = testing::internal::GetCapturedStderr();
  out.lines = testing::internal::GetCapturedStdout();
  setFittingWhileDecoding(true);
  out.fitted = loaded.fitted;
  // A fitted picture is already the box; an empty picture means the load failed and is passed on
  // empty.
  if (loaded.fitted || loaded.picture.empty()) {
    out.box = into ? target : loaded.picture;
    return out;
  }
  // As the renderers stretch a picture loaded whole.
  cv::Mat whole = loaded.picture;
  // The page is three-channel, so alpha is dropped before stretching onto it.
  if (into && whole.channels() == 4) cv::cvtColor(whole, whole, cv::COLOR_BGRA2BGR);
  // With a page, the stretch writes straight onto it; its 120 rows by 90 columns match the case
  // box {90, 120}.
  out.box = into ? target : cv::Mat(box, whole.type());
  resizeBicubic(whole, out.box);
  return out;
}

TEST(HeifTilesFit, TheBoxIsTheWholePictureStretched) {
  test::TempDir dir;
  const Bytes p3 = test::displayP3();
  const cv::Mat page(120, 90, CV_8UC3, cv::Scalar(7, 77, 177));
  const struct {
    const char* name;
    int width, height, tile;
    bool alpha;
    Bytes icc;
    Json::Value opacity;
    cv::Size box;
    const cv::Mat* into;
    bool tiled;
  } cases[] = {
      {"phone.heic", 4032, 3024, 512, false, p3, Json::Value(), {765, 1020}, nullptr, true},
      {"overhang.heic", 1048, 500, 256, false, {}, Json::Value(), {301, 97}, nullptr, true},
      {"translucent.heic", 1048, 500, 256, false, p3, Json::Value(0.5), {400, 300}, nullptr, true},
      {"alpha.heic", 600, 400, 256, true, p3, Json::Value(0.75), {211, 150}, nullptr, true},
      {"background.heic", 600, 400, 256, true, p3, Json::Value(0.75), {90, 120}, &page, true},
      {"enlarged.heic", 300, 200, 128, false, {}, Json::Value(), {700, 500}, nullptr, true},
      {"flat.avif", 0, 0, 0, false, {}, Json::Value(), {40, 30}, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero width picks a small flat AVIF rather than a grid, which the tiles cannot give, so it
    // expects tiled false.
    const Bytes file = c.width ? tiledFile(c.width, c.height, c.tile, c.alpha, c.icc)
                               : test::heifFile(heif_compression_AV1, 64, 48, 8, false,
                                                [](int x, int y, int ch) { return (x * 4 + y + ch * 90) % 256; });
    ASSERT_FALSE(file.empty());
    test::writeBytes(dir.file(c.name), std::string(file.begin(), file.end()));
    // The same file is loaded twice, once with fitting while decoding on and once off, so only the
    // path differs.
    const Loaded tiled = load(dir.file(c.name), c.opacity, c.box, c.into, true);
    const Loaded whole = load(dir.file(c.name), c.opacity, c.box, c.into, false);
    EXPECT_EQ(tiled.fitted, c.tiled);
    EXPECT_FALSE(whole.fitted);
    EXPECT_EQ(tiled.lines, whole.lines);
    EXPECT_EQ(tiled.notes, whole.notes);
    ASSERT_EQ(tiled.box.type(), whole.box.type());
    ASSERT_EQ(tiled.box.size(), c.box);
    // An infinity norm of zero means every pixel and channel of the two boxes is equal.
    EXPECT_EQ(cv::norm(tiled.box, whole.box, cv::NORM_INF), 0);
  }
}

TEST(HeifTilesFit, ADamagedTileFailsTheLoadWithTheWholePathsLines) {
  test::TempDir dir;
  test::HeifGrid grid;
  // Each grid tile is built from slices with slice 1 removed, so every tile is damaged.
  grid.tile = test::heifWithLostSlices(test::heifInSlices(256, 4), {1});
  grid.columns = grid.rows = 2;
  grid.width = grid.declaredWidth = 500;
  grid.height = grid.declaredHeight = 300;
  const Bytes file = test::heifGridFile(grid);
  test::writeBytes(dir.file("lost.heic"), std::string(file.begin(), file.end()));
  const Loaded tiled = load(dir.file("lost.heic"), Json::Value(), {50, 30}, nullptr, true);
  const Loaded whole = load(dir.file("lost.heic"), Json::Value(), {50, 30}, nullptr, false);
  // Both paths must fail, leaving empty boxes, and print the same note and lines.
  EXPECT_TRUE(tiled.box.empty());
  EXPECT_TRUE(whole.box.empty());
  EXPECT_NE(tiled.notes.find("HEVC stream leaves part of the picture undecoded"), std::string::npos)
      << tiled.notes;
  EXPECT_EQ(tiled.notes, whole.notes);
  EXPECT_EQ(tiled.lines, whole.lines);
}

}  // namespace
}  // namespace montaja
