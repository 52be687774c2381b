// HEIC and AVIF pictures when colour-managed: the loader gives libheif's own
// decode of the file (deeper samples rounded to 8 bits), alpha kept; refused
// by content as before when not; hostile files refused quickly.

#include "compose/codecs/heif_picture.h"
#include "compose/decode/picture_header.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <sys/resource.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
#include <vector>

#include "compose/base/log_line.h"
#include "compose/base/memory_policy.h"
#include "compose/load/element_image_loader.h"
#include "tests/support/child_process.h"
#include "tests/support/heif_samples.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

// Quadrants of four colours and a gradient of alpha.
Bytes heifFile(heif_compression_format format, int bits, bool alpha, const Bytes& icc = {}) {
  const int width = 64, height = 48, top = (1 << bits) - 1;
  return test::heifFile(format, width, height, bits, alpha, [&](int x, int y, int c) {
    const int quadrant = (y >= height / 2) * 2 + (x >= width / 2);
    const int rgba[4] = {quadrant == 0 || quadrant == 3 ? top : 0, quadrant == 1 ? top : top / 3,
                         quadrant >= 2 ? top : 0, top * x / (width - 1)};
    return rgba[c];
  }, nullptr, icc);
}

// libheif's decode, taken sample by sample: blue, green, red (alpha), the
// deeper samples rounded to 8 bits.
cv::Mat referenceDecode(const Bytes& file) {
  heif_context* context = heif_context_alloc();
  heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(context, &handle);
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
  heif_image* image = nullptr;
  heif_decode_image(handle, &image, heif_colorspace_RGB,
                    bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
                    nullptr);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int width = heif_image_get_primary_width(image), height = heif_image_get_primary_height(image);
  const int channels = alpha ? 4 : 3, order[4] = {2, 1, 0, 3};
  cv::Mat out(height, width, CV_8UC(channels));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int at = x * channels + order[c];
        const double sample = bits > 8 ? reinterpret_cast<const std::uint16_t*>(plane + y * stride)[at] *
                                             255.0 / ((1 << bits) - 1)
                                       : plane[y * stride + at];
        out.ptr(y)[x * channels + c] = static_cast<unsigned char>(std::nearbyint(sample));
      }
    }
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return out;
}

cv::Mat load(const test::TempDir& dir, const std::string& name, bool managed, std::string* notes = nullptr) {
  PictureOptions options;
  options.colorManaged = managed;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cv::Mat image = loadElementImage(dir.path() + "/", Json::Value(name), Json::Value(), options);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  if (notes) *notes = err;
  return image;
}

TEST(HeifPicture, LoadsAsLibheifDecodesIt) {
  test::TempDir dir;
  const struct {
    const char* name;
    heif_compression_format format;
    int bits;
    bool alpha;
  } cases[] = {
      {"photo.heic", heif_compression_HEVC, 8, false},
      {"photo.avif", heif_compression_AV1, 8, false},
      {"shape.avif", heif_compression_AV1, 8, true},
      {"deep.heic", heif_compression_HEVC, 10, false},
      {"deeper.avif", heif_compression_AV1, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = heifFile(c.format, c.bits, c.alpha);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(isHeif(file.data(), file.size()));
    test::writeBytes(dir.file(c.name), std::string(file.begin(), file.end()));
    std::string notes;
    const cv::Mat loaded = load(dir, c.name, true, &notes);
    EXPECT_EQ(notes, "");
    const cv::Mat expected = referenceDecode(file);
    ASSERT_EQ(loaded.type(), expected.type());
    EXPECT_EQ(cv::norm(loaded, expected, cv::NORM_INF), 0);
    // The top-left quadrant is red, in blue-green-red order.
    const cv::Vec3b corner(loaded.ptr(2)[3 * 0], loaded.ptr(2)[1], loaded.ptr(2)[2]);
    EXPECT_LT(corner[0], 40);
    EXPECT_GT(corner[2], 215);
    // Not colour-managed: refused as any unknown file, with the way to read it.
    EXPECT_TRUE(load(dir, c.name, false, &notes).empty());
    EXPECT_EQ(notes, "montaja: " + dir.file(c.name) +
                         ": not a JPEG, PNG, BMP, TIFF or WebP picture; HEIC and AVIF pictures are "
                         "read with colour management on (\"colorManaged\": true or "
                         "MONTAJA_COLOR_MANAGED=1)\n");
  }
}

// A photo whose `nth` ispe box (from 0) declares `width` x `height`.
// libheif writes an HEVC photo as a grid of one tile, the tile's ispe
// first; an AVIF as one item, its alpha's ispe ahead of the colour's.
Bytes declaring(Bytes file, int nth, std::uint32_t width, std::uint32_t height) {
  for (std::size_t at = 0; at + 16 <= file.size(); ++at) {
    if (std::memcmp(&file[at], "ispe", 4) == 0 && nth-- == 0) {
      for (int i = 0; i < 4; ++i) {
        file[at + 8 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        file[at + 12 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
      }
    }
  }
  return file;
}

long peakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A second of the release build; the sanitizers make everything slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSecond = 4;
#else
constexpr double kSecond = 1;
#endif

// A 64 x 64 photo: a tile of the grids below.
Bytes squareTile() {
  return test::heifFile(heif_compression_HEVC, 64, 64, 8, false,
                        [](int x, int y, int c) { return (x * 3 + y * 5 + c * 80) % 256; });
}

test::HeifGrid tiles(const Bytes& photo, int columns, int rows) {
  test::HeifGrid grid;
  grid.tile = photo;
  grid.columns = columns;
  grid.rows = rows;
  grid.width = grid.declaredWidth = columns * 64;
  grid.height = grid.declaredHeight = rows * 64;
  return grid;
}

// A grid of 2 x 2 copies of `photo` whose data says `width` x `height`
// and whose ispe says `declaredWidth` x `declaredHeight`.
test::HeifGrid sized(const Bytes& photo, std::uint32_t width, std::uint32_t height,
                     std::uint32_t declaredWidth, std::uint32_t declaredHeight) {
  test::HeifGrid grid = tiles(photo, 2, 2);
  grid.width = width;
  grid.height = height;
  grid.declaredWidth = declaredWidth;
  grid.declaredHeight = declaredHeight;
  return grid;
}

test::HeifGrid overlaid(const Bytes& photo, std::uint32_t width, std::uint32_t height) {
  test::HeifGrid grid = sized(photo, width, height, 128, 128);
  grid.overlay = true;
  return grid;
}

// A grid of 40 x 30 copies of `photo` that only libheif's reading of the
// file shows as such.
test::HeifGrid manyTiles(const Bytes& photo, bool identity) {
  test::HeifGrid grid = tiles(photo, 40, 30);
  grid.identity = identity;
  grid.decoyPitmLast = !identity;
  return grid;
}

TEST(HeifPicture, HostileFilesAreRefusedQuicklyWithinBoundedMemory) {
  test::TempDir dir;
  const Bytes photo = heifFile(heif_compression_HEVC, 8, false), tile = squareTile();
  const struct {
    const char* name;
    Bytes file;
    const char* note;
  } cases[] = {
      {"vast.heic", declaring(photo, 0, 65536, 65536),
       "HEIF Memory allocation error: Security limit exceeded: Image size 65536x65536 exceeds"},
      {"grid.heic", test::heifGridFile(tiles(tile, 100, 50)), "HEIF holds 5001 items, more than the limit of 2048"},
      {"vast-profile.heic", heifFile(heif_compression_HEVC, 8, false, Bytes(17 << 20, 7)),
       "HEIF colour profile of 17825796 bytes, more than the limit of 16777216"},
      {"cut.heic", Bytes(photo.begin(), photo.begin() + photo.size() / 2), "HEIF "},
      // libheif decodes the first pitm's item, and an identity item's grid.
      {"pitm-last.heic", test::heifGridFile(manyTiles(tile, false)),
       "HEIF is a grid of 1200 tiles, more than the limit of 1024"},
      {"identity.heic", test::heifGridFile(manyTiles(tile, true)),
       "HEIF is a grid of 1200 tiles, more than the limit of 1024"},
      // The grid's own data, not its ispe, sizes what libheif allocates.
      {"vast-grid.heic", test::heifGridFile(sized(tile, 30000, 30000, 128, 96)),
       "HEIF item 1 is a grid of 30000 x 30000 pixels, more than the 128 x 96 it declares"},
      {"vast-overlay.heic", test::heifGridFile(overlaid(tile, 30000, 30000)),
       "HEIF item 1 is an overlay of 30000 x 30000 pixels, more than the 128 x 128 it declares"},
      {"loose-tiles.heic", test::heifGridFile(sized(tile, 1000, 96, 1000, 96)),
       "HEIF item 1 is a grid of 2 x 2 tiles of 64 x 64 that do not fit its 1000 x 96 pixels"},
      {"outside-tiles.heic", test::heifGridFile(sized(tile, 60, 40, 60, 40)),
       "HEIF item 1 is a grid of 2 x 2 tiles of 64 x 64 that do not fit its 60 x 40 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
    // The child starts with the test's own memory: what the load adds counts.
    const test::ChildResult run = test::runInChild([&] {
      const long before = peakResidentKib();
      if (!load(dir, c.name, true).empty()) return 1;
      return peakResidentKib() - before < (256 << 10) ? 0 : 2;
    }, {1ULL << 30, 20, false, true});
    EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.err;
    EXPECT_LT(run.seconds, kSecond);
  }
  for (const auto& c : cases) {
    std::string notes;
    EXPECT_TRUE(load(dir, c.name, true, &notes).empty());
    EXPECT_EQ(notes.rfind("montaja: " + dir.file(c.name) + ": " + c.note, 0), 0u) << notes;
  }
}

// The one tile of `tile` as the primary item itself, declaring its own size.
test::HeifGrid alone(const Bytes& tile) {
  test::HeifGrid grid = tiles(tile, 1, 1);
  grid.primaryTile = true;
  return grid;
}

// A grid of 2 x 2 copies of a 64 x 64 `tile` whose ispe says 32 x 32,
// covering the 64 x 64 the grid declares.
test::HeifGrid tilesDeclaredSmaller(const Bytes& tile) {
  test::HeifGrid grid = tiles(tile, 2, 2);
  grid.width = grid.height = grid.declaredWidth = grid.declaredHeight = 64;
  grid.tileDeclaredWidth = grid.tileDeclaredHeight = 32;
  return grid;
}

test::HeifGrid withSps(test::HeifGrid grid, std::vector<test::SpsSize> config,
                       std::vector<test::SpsSize> inBand = {}) {
  grid.configSps = std::move(config);
  grid.inBandSps = std::move(inBand);
  return grid;
}

test::HeifGrid layered(const Bytes& tile, std::uint32_t width, std::uint32_t height,
                       std::vector<std::pair<std::int32_t, std::int32_t>> offsets) {
  test::HeifGrid grid = sized(tile, width, height, width, height);
  grid.overlay = true;
  grid.layerOffsets = std::move(offsets);
  return grid;
}

test::HeifGrid inPieces(test::HeifGrid grid, int pieces) {
  grid.tilePieces = pieces;
  return grid;
}

// `grid` with one knob of a damaged file set.
test::HeifGrid damaged(test::HeifGrid grid, bool test::HeifGrid::*knob) {
  grid.*knob = true;
  return grid;
}

Bytes replaced(Bytes file, const char* from, const char* to) {
  for (std::size_t at = 0; at + 4 <= file.size(); ++at) {
    if (std::memcmp(&file[at], from, 4) == 0) std::memcpy(&file[at], to, 4);
  }
  return file;
}

// Files whose decode would take seconds and gigabytes, abort montaja or
// read past libheif's buffers, or that libheif may read otherwise than
// montaja's own reading of their boxes: refused before libheif decodes,
// quickly, within bounded memory, with the same line on every run.
TEST(HeifPicture, ItemsLibheifWouldMisreadAreRefusedBeforeDecoding) {
  test::TempDir dir;
  const Bytes tile = squareTile();
  const Bytes av1Tile = test::heifFile(heif_compression_AV1, 64, 64, 8, false,
                                       [](int x, int y, int c) { return (x * 3 + y * 5 + c * 80) % 256; });
  test::HeifGrid vast = tiles(tile, 2, 2);
  vast.width = vast.height = vast.declaredWidth = vast.declaredHeight = 16000;
  test::HeifGrid vastData = sized(tile, 30000, 30000, 128, 128);
  test::HeifGrid missingLayer = layered(tile, 128, 128, {});
  missingLayer.missingTiles = 1;
  test::HeifGrid baseOffsets = tiles(tile, 2, 2);
  baseOffsets.ilocBaseOffsetBytes = 9;
  test::HeifGrid identity = tiles(tile, 2, 2);
  identity.identity = true;
  const test::SpsSize own{64, 64}, vastSps{16384, 16384}, cropped{16384, 16384, 16320, 16320};
  const struct {
    const char* name;
    Bytes file;
    const char* note;
  } cases[] = {
      // Coded images of another size than they declare: their streams,
      // not their ispe, size what their decoders allocate.
      {"coded-larger.heic", test::heifGridFile(tilesDeclaredSmaller(tile)),
       "HEIF item 2 is coded as 64 x 64 pixels, not the 32 x 32 it declares"},
      {"sps-vast.heic", test::heifGridFile(withSps(alone(tile), {vastSps})),
       "HEIF item 2 is coded as 16384 x 16384 pixels, not the 64 x 64 it declares"},
      {"sps-cropped.heic", test::heifGridFile(withSps(alone(tile), {cropped})),
       "HEIF item 2 is coded as 16384 x 16384 pixels, cropped to the 64 x 64 it declares; "
       "montaja reads no crop of 64 pixels or more"},
      {"sps-twice.heic", test::heifGridFile(withSps(alone(tile), {own, {128, 128}})),
       "HEIF item 2 is coded as 128 x 128 pixels, not the 64 x 64 it declares"},
      {"sps-in-data.heic", test::heifGridFile(withSps(alone(tile), {}, {vastSps})),
       "HEIF item 2 is coded as 16384 x 16384 pixels, not the 64 x 64 it declares"},
      {"coded-larger.avif", declaring(av1Tile, 0, 64, 32),
       "HEIF item 1 is coded in frames of up to 64 x 64 pixels, not the 64 x 32 it declares"},
      // libheif's writer shares one ispe between a photo and its alpha.
      {"alpha-larger.avif", declaring(heifFile(heif_compression_AV1, 8, true), 0, 32, 24),
       "HEIF item 1 is coded in frames of up to 64 x 48 pixels, not the 32 x 24 it declares"},
      {"tiles-larger.avif", test::heifGridFile(tilesDeclaredSmaller(av1Tile)),
       "HEIF item 2 is coded in frames of up to 64 x 64 pixels, not the 32 x 32 it declares"},
      {"jpeg-tiles.heic", replaced(test::heifGridFile(tiles(tile, 2, 2)), "hvc1", "jpeg"),
       "HEIF item 2 is coded as 'jpeg', which montaja does not read"},
      {"escape-tiles.heic", replaced(test::heifGridFile(tiles(tile, 2, 2)), "hvc1", "\x1b[2J"),
       "HEIF item 2 is coded as '\\x1B[2J', which montaja does not read"},
      // libheif reads past a layer's rows to draw it left of or above the canvas.
      {"overlay-left.heic", test::heifGridFile(layered(tile, 128, 128, {{0, 0}, {-32, 0}})),
       "HEIF item 1 is an overlay placing item 3 at -32, 0, left of or above its canvas"},
      {"overlay-wide.heic", test::heifGridFile(layered(tile, 70000, 64, {{0, 0}, {5, -7}})),
       "HEIF item 1 is an overlay placing item 3 at 5, -7, left of or above its canvas"},
      // libheif aborts on these.
      {"overlay-missing.heic", test::heifGridFile(missingLayer),
       "HEIF item 1 is made of item 5, which the file does not describe"},
      {"identity-damaged.heic", test::heifGridFile(damaged(identity, &test::HeifGrid::damagedInfe)),
       "HEIF item 6 is made of item 1, which the file does not describe"},
      // libheif reads the first of two where montaja's reading took the
      // last, or both.
      {"two-infe.heic", test::heifGridFile(damaged(vast, &test::HeifGrid::secondInfe)),
       "HEIF item 1 has two item information boxes (infe)"},
      {"two-iloc.heic", test::heifGridFile(damaged(vastData, &test::HeifGrid::secondIloc)),
       "HEIF item 1 has two locations (iloc)"},
      {"two-ipma.heic", test::heifGridFile(damaged(tiles(tile, 2, 2), &test::HeifGrid::secondIpma)),
       "HEIF item 1 has two rows of properties (ipma)"},
      {"two-dimg.heic", test::heifGridFile(damaged(tiles(tile, 2, 2), &test::HeifGrid::secondDimg)),
       "HEIF item 1 has two 'dimg' references"},
      {"pieces.heic", test::heifGridFile(inPieces(tiles(tile, 2, 2), 33)),
       "HEIF item 2 is in 33 pieces (iloc extents), more than the limit of 32"},
      {"iloc-base-9.heic", test::heifGridFile(baseOffsets),
       "HEIF item locations (iloc) give offsets in 4 bytes, lengths in 4, base offsets in 9 and "
       "indexes in 0; each must be 0, 4 or 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    test::writeBytes(dir.file(c.name), c.file);
    std::string first;
    for (int run = 0; run < 3; ++run) {
      // The child's standard output carries the load's lines.
      const test::ChildResult child = test::runInChild([&] {
        const long before = peakResidentKib();
        std::string notes;
        const bool refused = load(dir, c.name, true, &notes).empty();
        std::fputs(notes.c_str(), stdout);
        if (!refused) return 1;
        return peakResidentKib() - before < (256 << 10) ? 0 : 2;
      }, {1ULL << 30, 20, false, true});
      EXPECT_EQ(child.status, 0) << "signal " << child.signal << "\n" << child.err;
      EXPECT_LT(child.seconds, kSecond);
      if (run == 0) first = child.out;
      EXPECT_EQ(child.out, first);
    }
    EXPECT_EQ(first, "montaja: " + dir.file(c.name) + ": " + c.note + "\n");
  }
}

// A layer placed right of and below the canvas's corner is drawn as far as
// the canvas reaches, one wholly outside not at all: the tile's own decode
// there, the canvas's fill elsewhere, the same on every load.
TEST(HeifPicture, OverlayLayersReachingPastTheCanvasAreClipped) {
  test::TempDir dir;
  const std::vector<cv::Point> places = {{0, 0}, {64, 0}, {100, 70}, {200, 10}};
  std::vector<std::pair<std::int32_t, std::int32_t>> offsets;
  for (const cv::Point& at : places) offsets.emplace_back(at.x, at.y);
  for (const heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
    SCOPED_TRACE(format == heif_compression_AV1 ? "AV1" : "HEVC");
    const Bytes tile = test::heifFile(format, 64, 64, 8, false,
                                      [](int x, int y, int c) { return (x * 3 + y * 5 + c * 80) % 256; });
    const Bytes file = test::heifGridFile(layered(tile, 128, 96, offsets));
    test::writeBytes(dir.file("overlay.heif"), file);
    const cv::Mat layer = referenceDecode(tile);
    cv::Mat expected(96, 128, CV_8UC3, cv::Scalar(0, 0, 0));
    for (const cv::Point& at : places) {
      const cv::Rect inside = cv::Rect(at, layer.size()) & cv::Rect(0, 0, 128, 96);
      if (!inside.empty()) layer(cv::Rect(0, 0, inside.width, inside.height)).copyTo(expected(inside));
    }
    // libheif composes the layers in RGB of its own conversion: within a
    // level of the tile's own decode.
    std::string notes;
    const cv::Mat first = load(dir, "overlay.heif", true, &notes);
    EXPECT_EQ(notes, "");
    ASSERT_EQ(first.size(), cv::Size(128, 96));
    EXPECT_LE(cv::norm(first, expected, cv::NORM_INF), 1);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(cv::norm(load(dir, "overlay.heif", true), first, cv::NORM_INF), 0);
    }
  }
}

// The photo with its ftyp's compatible brands none that libheif reads.
Bytes withoutBrands(Bytes file) {
  std::memcpy(&file[16], "iso8", 4);
  std::memcpy(&file[20], "miaf", 4);
  return file;
}

// The file with the coded data after the first bytes of its mdat box inverted.
Bytes flipped(Bytes file) {
  const auto mdat = std::search(file.begin(), file.end(), "mdat", "mdat" + 4) - file.begin();
  for (std::size_t at = mdat + 8 + 4; at < file.size(); ++at) file[at] ^= 0xFF;
  return file;
}

TEST(HeifPicture, DecodeFailuresGiveLibheifsReasonOnOneLine) {
  test::TempDir dir;
  const Bytes photo = heifFile(heif_compression_HEVC, 8, false);
  test::HeifGrid missing = tiles(squareTile(), 2, 2);
  missing.height = missing.declaredHeight = 96;
  test::HeifGrid whole = missing;
  missing.missingTiles = 1;
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"missing-tile.heic", test::heifGridFile(missing), "Missing grid images"},
      {"brands.heic", withoutBrands(photo), "File does not include any supported brands."},
      {"cut.heic", Bytes(photo.begin(), photo.begin() + photo.size() * 3 / 4), "HEIF "},
      {"flipped.avif", flipped(heifFile(heif_compression_AV1, 8, false)), "HEIF "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
    std::string notes;
    EXPECT_TRUE(load(dir, c.name, true, &notes).empty());
    // The last line is montaja's, the only one naming the picture; dav1d
    // writes a note of its own before it.
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), '\n');
    EXPECT_EQ(notes.find("\n\n"), std::string::npos) << notes;
    const std::size_t last = notes.rfind('\n', notes.size() - 2) + 1;
    const std::string line = "montaja: " + dir.file(c.name) + ": HEIF ";
    EXPECT_EQ(notes.find(line), last) << notes;
    EXPECT_NE(notes.find(c.reason, last), std::string::npos) << notes;
  }
  // The same grid whole decodes as libheif decodes it, its tiles' data in
  // one piece or in several.
  for (const int pieces : {1, 5}) {
    SCOPED_TRACE(pieces);
    whole.tilePieces = pieces;
    const Bytes grid = test::heifGridFile(whole);
    test::writeBytes(dir.file("grid.heic"), std::string(grid.begin(), grid.end()));
    std::string notes;
    const cv::Mat loaded = load(dir, "grid.heic", true, &notes);
    EXPECT_EQ(notes, "");
    ASSERT_EQ(loaded.size(), cv::Size(128, 96));
    EXPECT_EQ(cv::norm(loaded, referenceDecode(grid), cv::NORM_INF), 0);
  }
}

// A sequence alone is none of the brands read; a still image that is also
// a sequence is.
TEST(HeifPicture, SequenceBrandsAloneAreNotRead) {
  const unsigned char sequence[] = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'a', 'v', 'i', 's', 0, 0, 0, 0,
                                    'm', 's', 'f', '1'};
  EXPECT_FALSE(isHeif(sequence, sizeof sequence));
  const unsigned char still[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 's', 0, 0, 0, 0,
                                 'm', 's', 'f', '1', 'a', 'v', 'i', 'f'};
  EXPECT_TRUE(isHeif(still, sizeof still));
}

// Light from a coded value, by the nclx transfer.
double linearLight(int transfer, double v) {
  auto bt709 = [](double v, double a, double b, double slope) {
    return v < slope * b ? v / slope : std::pow((v + a - 1) / a, 1 / 0.45);
  };
  switch (transfer) {
    case 1: return bt709(v, 1.099, 0.018, 4.5);
    case 4: return std::pow(v, 2.2);
    case 5: return std::pow(v, 2.8);
    case 7: return bt709(v, 1.1115, 0.0228, 4.0);
    case 8: return v;
    default: return -1;
  }
}

double srgbEncoded(double light) {
  return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}

Bytes greyRamp(heif_compression_format format, int primaries, int transfer) {
  heif_color_profile_nclx nclx{};
  nclx.version = 1;
  nclx.color_primaries = static_cast<heif_color_primaries>(primaries);
  nclx.transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
  nclx.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx.full_range_flag = 1;
  return test::heifFile(format, 64, 16, 8, false, [](int x, int, int) { return x * 4; }, &nclx);
}

TEST(HeifPicture, NclxTransfersAreConvertedToSrgb) {
  test::TempDir dir;
  const struct {
    const char* name;
    heif_compression_format format;
    int primaries, transfer;
  } cases[] = {
      {"bt709.heic", heif_compression_HEVC, 1, 1},
      {"gamma22.heic", heif_compression_HEVC, 1, 4},
      {"gamma28.avif", heif_compression_AV1, 1, 5},
      {"smpte240.heic", heif_compression_HEVC, 1, 7},
      {"linear-bt2020.avif", heif_compression_AV1, 9, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = greyRamp(c.format, c.primaries, c.transfer);
    ASSERT_FALSE(file.empty());
    test::writeBytes(dir.file(c.name), std::string(file.begin(), file.end()));
    std::string notes;
    const cv::Mat loaded = load(dir, c.name, true, &notes);
    EXPECT_EQ(notes, "");
    const cv::Mat decoded = referenceDecode(file);
    ASSERT_EQ(loaded.size(), decoded.size());
    double worst = 0;
    for (int x = 0; x < decoded.cols; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        const double v = decoded.ptr(8)[3 * x + channel] / 255.0;
        const double expected = 255 * srgbEncoded(linearLight(c.transfer, v));
        worst = std::max(worst, std::abs(loaded.ptr(8)[3 * x + channel] - expected));
      }
    }
    EXPECT_LE(worst, 2.0);
  }
  // PQ is HDR: its numbers are taken as sRGB's, with a line.
  const Bytes pq = greyRamp(heif_compression_HEVC, 9, 16);
  test::writeBytes(dir.file("pq.heic"), std::string(pq.begin(), pq.end()));
  std::string notes;
  const cv::Mat loaded = load(dir, "pq.heic", true, &notes);
  EXPECT_EQ(notes, "montaja: " + dir.file("pq.heic") +
                       ": its nclx transfer 16 is none montaja converts; its colours are taken as sRGB\n");
  EXPECT_EQ(cv::norm(loaded, referenceDecode(pq), cv::NORM_INF), 0);
}

// An 8-bit ramp whose colr box says `primaries` and `transfer`: written
// with BT.709's and a linear transfer, then changed in the box (libheif's
// encoders take no values they do not know).
Bytes rampWithNclx(int primaries, int transfer) {
  heif_color_profile_nclx nclx{};
  nclx.version = 1;
  nclx.color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx.transfer_characteristics = heif_transfer_characteristic_linear;
  nclx.matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx.full_range_flag = 1;
  Bytes file = test::heifFile(heif_compression_HEVC, 16, 8, 8, false,
                              [](int x, int, int) { return x * 16; }, &nclx);
  for (std::size_t at = 0; at + 8 <= file.size(); ++at) {
    if (std::memcmp(&file[at], "nclx", 4) == 0) {
      const int values[2] = {primaries, transfer};
      for (int v = 0; v < 2; ++v) {
        file[at + 4 + 2 * v] = static_cast<unsigned char>(values[v] >> 8);
        file[at + 5 + 2 * v] = static_cast<unsigned char>(values[v] & 0xFF);
      }
    }
  }
  return file;
}

// Values libheif does not know: the picture loads as decoded, with a line.
TEST(HeifPicture, UnknownNclxValuesAreReported) {
  test::TempDir dir;
  const struct {
    int primaries, transfer;
    const char* line;
  } cases[] = {
      {3, 8, ": its nclx colour description cannot be read"},
      {1, 3, ": its nclx transfer 3 is none montaja converts; its colours are taken as sRGB\n"},
      {1, 200, ": its nclx transfer 200 is none montaja converts; its colours are taken as sRGB\n"},
  };
  for (const auto& c : cases) {
    const Bytes file = rampWithNclx(c.primaries, c.transfer);
    ASSERT_FALSE(file.empty());
    test::writeBytes(dir.file("reserved.heic"), std::string(file.begin(), file.end()));
    std::string notes;
    const cv::Mat loaded = load(dir, "reserved.heic", true, &notes);
    EXPECT_EQ(notes.rfind("montaja: " + dir.file("reserved.heic") + c.line, 0), 0u) << notes;
    EXPECT_EQ(cv::norm(loaded, referenceDecode(file), cv::NORM_INF), 0);
  }
}

// A photo of fine detail with bytes of its coded data flipped: libde265
// leaves parts of its pictures undecoded and predicts from them.
Bytes damagedPhoto() {
  Bytes file = test::heifFile(heif_compression_HEVC, 640, 480, 8, false, [](int x, int y, int c) {
    return (x * 7 + y * 13 + c * 50 + ((x * y) % 23) * 9) % 256;
  });
  const std::size_t start = file.size() / 4;
  for (std::size_t i = 0; i < 20; ++i) file[start + i * (file.size() - start) / 21] ^= 0x5A;
  return file;
}

// What a load gives: its pixels, or its lines when it fails.
std::string outcome(const test::TempDir& dir, const std::string& name) {
  std::string notes;
  const cv::Mat loaded = load(dir, name, true, &notes);
  if (loaded.empty()) return "failed: " + notes;
  return std::string(reinterpret_cast<const char*>(loaded.data), loaded.total() * loaded.elemSize());
}

TEST(HeifPicture, ADamagedPhotoGivesTheSameResultWhateverTheHeapHeld) {
  test::TempDir dir;
  const Bytes file = damagedPhoto();
  test::writeBytes(dir.file("damaged.heic"), std::string(file.begin(), file.end()));
  // The run's heap, which keeps freed memory: each load follows freed
  // blocks of another byte.
  const test::ChildResult run = test::runInChild([&] {
    setMemoryPolicy();
    std::string first;
    for (int pass = 0; pass < 4; ++pass) {
      {
        std::vector<unsigned char> previous(64 << 20, static_cast<unsigned char>(0x35 * pass + 1));
        volatile unsigned char keep = previous[12345];
        (void)keep;
      }
      const std::string result = outcome(dir, "damaged.heic");
      if (pass == 0) first = result;
      if (result != first) return 1;
    }
    return 0;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  // libde265's warning, as libheif's reason, on one line.
  const std::string result = outcome(dir, "damaged.heic");
  EXPECT_EQ(result.rfind("failed: montaja: " + dir.file("damaged.heic") + ": HEIF ", 0), 0u);
  EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 1) << result;
}

}  // namespace
}  // namespace montaja
