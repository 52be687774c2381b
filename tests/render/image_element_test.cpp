#include "compose/render/image_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "compose/imaging/kept_images.h"
#include "compose/render/decoration_element.h"
#include "compose/render/image_window_blend.h"
#include "compose/render/sample_run.h"
#include "tests/reference/reference_loops.h"
#include "tests/support/test_files.h"

namespace montaja {
using test::plainBlend;
namespace {

const cv::Vec3b kWhite(255, 255, 255);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kBlue(255, 0, 0);
const cv::Vec3b kGreen(0, 255, 0);

// Random colours; with 4 channels the alpha is 0 in the top-left quarter,
// 255 in the bottom-right one and random elsewhere, so both thresholds and
// partial weights occur.
cv::Mat randomPicture(int width, int height, int channels, uint64 seed) {
  cv::RNG rng(seed);
  cv::Mat picture(height, width, CV_8UC(channels));
  rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
  if (channels == 4) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uchar& alpha = picture.at<cv::Vec4b>(y, x)[3];
        if (x < width / 2 && y < height / 2) alpha = 0;
        if (x >= width / 2 && y >= height / 2) alpha = 255;
      }
    }
  }
  return picture;
}

// `photo` in `box` seen through `window`, turned by `r`, with a random shape
// (`shapeChannels` 4; 3: an opaque window; 0: none) and overlay (its
// channels; 0: none).
PhotoWindowLayers randomLayers(double r, const cv::Mat& photo, PageRect box, PageRect window,
                               int shapeChannels, int overlayChannels, uint64& seed) {
  PhotoWindowLayers layers;
  layers.r = r;
  layers.box = box;
  layers.window = window;
  layers.photo = photo;
  if (shapeChannels == 4) layers.shape = randomPicture((int)window.w, (int)window.h, 4, seed++);
  layers.opaqueWindow = shapeChannels == 3;
  if (overlayChannels) {
    layers.overlay = randomPicture((int)window.w, (int)window.h, overlayChannels, seed++);
  }
  return layers;
}

// `layers` blended over `before` by blendPhotoWindow, which must give the
// plain loop's bytes.
cv::Mat blendedBothWays(const PhotoWindowLayers& layers, const cv::Mat& before) {
  cv::Mat fast = before.clone(), plain = before.clone();
  blendPhotoWindow(fast, layers);
  plainBlend(plain, layers);
  EXPECT_EQ(cv::norm(fast, plain, cv::NORM_INF), 0);
  return fast;
}

struct BlendCase {
  double r;
  int photoChannels;
  PageRect box, window;
  int shapeChannels;    // 0: none; 3: opaque window; 4: alpha shape
  int overlayChannels;  // 0: none
};

TEST(BlendPhotoWindow, EqualsThePlainLoop) {
  const BlendCase cases[] = {
      {0, 3, {10, 8, 50, 40}, {15, 12, 30, 25}, 0, 0},
      {0.005, 4, {5, 5, 60, 50}, {5, 5, 60, 50}, 4, 4},
      {-0.01, 3, {-20, -10, 80, 60}, {0, 0, 50, 40}, 0, 3},
      {0.02, 4, {30, 20, 70, 50}, {35, 25, 60, 40}, 4, 0},
      {17.3, 4, {-10, 20, 70, 45}, {0, 15, 40, 40}, 4, 3},
      {90, 3, {60, 5, 40, 50}, {50, 10, 30, 30}, 3, 4},
      {-135.5, 4, {70, 70, 50, 40}, {60, 60, 60, 50}, 0, 4},
      {250, 4, {40, 40, 35, 35}, {30, 30, 20, 45}, 4, 4},
      {33, 3, {100, 90, 60, 60}, {-500, -500, 1000000, 1000000}, 0, 0},
  };
  uint64 seed = 1;
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r);
    const cv::Mat photo = randomPicture((int)c.box.w, (int)c.box.h, c.photoChannels, seed++);
    const PhotoWindowLayers layers =
        randomLayers(c.r, photo, c.box, c.window, c.shapeChannels, c.overlayChannels, seed);
    const cv::Mat before = randomPicture(120, 100, 3, seed++);
    EXPECT_GT(cv::norm(blendedBothWays(layers, before), before, cv::NORM_INF), 0);  // drawn
  }
}

// Unturned photos are drawn row by row from column tables, an opaque colour
// photo as one run of samples a row: the plain loop's bytes with the vector
// run and without, for photos of the box's size and of others (cells off
// the corners, negative fractions at the edges), windows inside, around and
// beside the box, on and off the canvas, at every kind of opacity, and
// photos that do turn beside them.
TEST(BlendPhotoWindow, UprightRowsEqualThePlainLoop) {
  struct Case {
    double r;
    int photoW, photoH, photoChannels;
    PageRect box, window;
    int shapeChannels, overlayChannels;
  };
  const Case cases[] = {
      {0, 50, 40, 3, {10, 8, 50, 40}, {10, 8, 50, 40}, 0, 0},
      {0, 37, 23, 3, {10, 8, 50, 40}, {10, 8, 50, 40}, 0, 0},
      {0, 71, 45, 3, {3, 4, 50, 40}, {12, 9, 31, 22}, 0, 0},
      {0.004, 110, 90, 3, {-7, -5, 110, 90}, {-7, -5, 110, 90}, 0, 0},
      {-0.01, 64, 50, 3, {60, 50, 64, 50}, {50, 40, 100, 100}, 0, 3},
      {0.01, 33, 81, 3, {20, 10, 55, 70}, {25, 30, 40, 30}, 3, 4},
      {0, 50, 40, 4, {10, 8, 50, 40}, {10, 8, 50, 40}, 0, 4},
      {0.003, 45, 45, 4, {30, 20, 45, 45}, {28, 22, 30, 50}, 4, 0},
      {0, 40, 30, 3, {10, 8, 40, 30}, {12, 10, 20, 15}, 4, 3},
      {0, 50, 40, 3, {100, 80, 50, 40}, {100, 80, 50, 40}, 0, 0},
      {0, 9, 7, 3, {40, 40, 2, 2}, {40, 40, 2, 2}, 0, 0},
      {0, 30, 30, 3, {10, 10, 30, 30}, {60, 60, 20, 20}, 0, 0},
      {0.02, 50, 40, 3, {10, 8, 50, 40}, {10, 8, 50, 40}, 0, 0},
      {-6.5, 61, 43, 3, {20, 15, 61, 43}, {25, 20, 40, 30}, 4, 3},
  };
  const bool wasOptimized = cv::useOptimized();
  uint64 seed = 100;
  for (const bool optimized : {true, false}) {
    cv::setUseOptimized(optimized);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (optimized ? "vector" : "plain") << " r " << c.r
                                      << " photo " << c.photoW << " x " << c.photoH << " box at "
                                      << c.box.x << "," << c.box.y << " window at "
                                      << c.window.x << "," << c.window.y);
      const cv::Mat photo = randomPicture(c.photoW, c.photoH, c.photoChannels, seed++);
      const PhotoWindowLayers layers =
          randomLayers(c.r, photo, c.box, c.window, c.shapeChannels, c.overlayChannels, seed);
      blendedBothWays(layers, randomPicture(120, 100, 3, seed++));
    }
  }
  cv::setUseOptimized(wasOptimized);
}

// A turned opaque colour photo through its own box, with the byte to spare
// the vector scan reads past it: whole groups of eight drawn by the rotated
// blend's scan, the rest by the loop; the plain loop's bytes either way.
// Photos without the spare byte, or whose window samples other cells, stay
// with the loop.
TEST(BlendPhotoWindow, TurnedPhotosThroughTheirOwnBoxEqualThePlainLoop) {
  const struct {
    double r;
    PageRect box, window;
    bool spare;
    int shapeChannels;
  } cases[] = {
      {5, {10, 8, 90, 60}, {10, 8, 90, 60}, true, 0},
      {-12, {-15, 20, 100, 70}, {-15, 20, 100, 70}, true, 0},
      {90, {110, 5, 60, 45}, {110, 5, 60, 45}, true, 3},
      {179.5, {100, 90, 80, 50}, {100, 90, 80, 50}, true, 0},
      {0.02, {5, 5, 150, 90}, {5, 5, 150, 90}, true, 0},
      {-33, {40, 30, 70, 50}, {40, 30, 70, 50}, false, 0},
      {21, {40, 30, 70, 50}, {45, 35, 50, 40}, true, 0},
  };
  const bool wasOptimized = cv::useOptimized();
  uint64 seed = 300;
  for (const bool optimized : {true, false}) {
    cv::setUseOptimized(optimized);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (optimized ? "vector" : "plain") << " r " << c.r);
      const int w = static_cast<int>(c.box.w), h = static_cast<int>(c.box.h);
      PhotoWindowLayers layers;
      layers.r = c.r;
      layers.box = c.box;
      layers.window = c.window;
      const cv::Mat photo = randomPicture(w, h + 1, 3, seed++);
      layers.photo = c.spare ? photo.rowRange(0, h) : photo.rowRange(0, h).clone();
      layers.opaqueWindow = c.shapeChannels == 3;
      const cv::Mat before = randomPicture(180, 140, 3, seed++);
      cv::Mat fast = before.clone(), plain = before.clone();
      blendPhotoWindow(fast, layers);
      plainBlend(plain, layers);
      EXPECT_EQ(cv::norm(fast, plain, cv::NORM_INF), 0);
      EXPECT_GT(cv::norm(fast, before, cv::NORM_INF), 0);
    }
  }
  cv::setUseOptimized(wasOptimized);
}

// The run against its own definition, byte by byte, at fractions of both
// signs (a position between -1 and 0 truncates to cell 0 with a negative
// one) and lengths around the vector groups: samples beyond 0..255 clamp.
TEST(StoreSampleRun, EveryByteIsItsCellsSample) {
  cv::RNG rng(7);
  cv::Mat rows(2, 200, CV_8U);
  rng.fill(rows, cv::RNG::UNIFORM, 0, 256);
  rows.at<uchar>(0, 5) = 255;
  rows.at<uchar>(1, 8) = 0;
  const int fractions[][2] = {{0, 0},     {0, 512},   {1023, 1023}, {-1023, 0},
                              {-500, 700}, {300, -900}, {-1, -1},     {1, 0}};
  const bool wasOptimized = cv::useOptimized();
  for (const bool optimized : {true, false}) {
    cv::setUseOptimized(optimized);
    for (const auto& f : fractions) {
      for (const int channels : {3, 4}) {
        for (const long long bytes : {1LL, 15LL, 16LL, 17LL, 47LL, 64LL, 190LL}) {
          const FixedCell first{rows.ptr(0), rows.ptr(1), channels, f[0], f[1]};
          std::vector<uint8_t> out(bytes, 77), expected(bytes);
          for (long long b = 0; b < bytes; ++b) {
            expected[b] = storeSample(sampleFixed(first, static_cast<int>(b)));
          }
          storeSampleRun(out.data(), first, bytes);
          EXPECT_EQ(out, expected) << (optimized ? "vector" : "plain") << " u " << f[0] << " v "
                                   << f[1] << " channels " << channels << " bytes " << bytes;
        }
      }
    }
  }
  cv::setUseOptimized(wasOptimized);
}

// ---------------------------------------------------------------------------
// Through drawImageElement, with picture files.

class ImageElementTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  ElementSite site{dir.path() + "/", "desc_file.elements[0]", {}};
  cv::Mat canvas = cv::Mat(100, 120, CV_8UC3, cv::Scalar::all(255));

  void picture(const std::string& name, const cv::Mat& image) {
    test::writeImage(dir.file(name), image);
  }
  int draw(const std::string& imageKind) {
    return drawImageElement(canvas, test::parseJson("{\"image\": " + imageKind + "}"), site);
  }
  cv::Vec3b at(int x, int y) const { return canvas.at<cv::Vec3b>(y, x); }
  // Columns [x0, x1) of row y.
  bool rowIs(int y, int x0, int x1, const cv::Vec3b& colour) const {
    for (int x = x0; x < x1; ++x) {
      if (at(x, y) != colour) return false;
    }
    return true;
  }
};

cv::Mat halves(int width, int height, const cv::Scalar& left, const cv::Scalar& right, int type) {
  cv::Mat m(height, width, type, left);
  m.colRange(width / 2, width).setTo(right);
  return m;
}

TEST_F(ImageElementTest, UnturnedPhotoIsCopiedIntoItsWindowButTheLastColumnAndRow) {
  for (int channels : {3, 1}) {  // a grey photo is drawn as colour
    SCOPED_TRACE(channels);
    canvas.setTo(cv::Scalar::all(255));
    const cv::Mat photo = randomPicture(30, 20, channels, 5);
    picture("photo.png", photo);
    ASSERT_EQ(draw(R"({"src": "photo.png", "x": 10, "y": 5, "w": 30, "h": 20,
                       "mask": {"x": 10, "y": 5, "w": 30, "h": 20}})"),
              0);
    cv::Mat expected(100, 120, CV_8UC3, cv::Scalar::all(255)), colour = photo;
    if (channels == 1) cv::cvtColor(photo, colour, cv::COLOR_GRAY2BGR);
    colour(cv::Rect(0, 0, 29, 19)).copyTo(expected(cv::Rect(10, 5, 29, 19)));
    EXPECT_EQ(cv::norm(canvas, expected, cv::NORM_INF), 0);
  }
}

// An upright photo without opacity through its whole box is decoded in its
// turn straight into the page: the page is the one drawn through a working
// image (the same element with "alpha": 1, which takes that way), on a page
// of noise, for boxes on and off the page and pictures that cannot be
// stretched while decoded.
TEST_F(ImageElementTest, PhotoCopiedIntoItsBoxDrawsTheSamePage) {
  picture("photo.jpg", randomPicture(90, 70, 3, 41));
  cv::Mat grey(50, 60, CV_8UC1);
  cv::randu(grey, 0, 256);
  picture("grey.jpg", grey);
  picture("alpha.png", randomPicture(50, 40, 4, 42));
  const struct {
    const char* src;
    int x, y, w, h;
    int result;
  } cases[] = {
      {"photo.jpg", 10, 8, 70, 50, 0},  {"photo.jpg", 0, 0, 120, 100, 0},
      {"photo.jpg", -5, 20, 60, 40, 0}, {"photo.jpg", 80, 70, 60, 45, 0},
      {"photo.jpg", 30, 30, 1, 20, 0},  {"grey.jpg", 20, 15, 55, 45, 0},
      {"alpha.png", 25, 10, 50, 60, 0}, {"missing.jpg", 10, 10, 50, 40, -1},
  };
  const cv::Mat noise = randomPicture(120, 100, 3, 43);
  for (const auto& c : cases) {
    const std::string rect = "\"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) +
                             ", \"w\": " + std::to_string(c.w) + ", \"h\": " + std::to_string(c.h);
    const std::string element =
        "{\"src\": \"" + std::string(c.src) + "\", " + rect + ", \"mask\": {" + rect + "}";
    cv::Mat pages[2];
    for (const bool straight : {true, false}) {
      noise.copyTo(canvas);
      testing::internal::CaptureStdout();
      EXPECT_EQ(draw(element + (straight ? "}" : ", \"alpha\": 1}")), c.result) << element;
      testing::internal::GetCapturedStdout();
      pages[straight] = canvas.clone();
    }
    EXPECT_EQ(cv::norm(pages[0], pages[1], cv::NORM_INF), 0) << element;
    if (c.result == 0 && c.w > 1) {
      EXPECT_GT(cv::norm(pages[1], noise, cv::NORM_INF), 0) << element;
    }
  }
}

TEST_F(ImageElementTest, QuarterTurnsPlaceTheCornersByRoundedImgR) {
  // 12 x 8 photo, one colour per quadrant; the box is square, so only the
  // turn decides which quadrant lands in which corner.
  const cv::Scalar a(0, 0, 255), b(0, 255, 0), c(255, 0, 0), d(0, 255, 255);
  cv::Mat photo(8, 12, CV_8UC3);
  photo(cv::Rect(0, 0, 6, 4)).setTo(a);
  photo(cv::Rect(6, 0, 6, 4)).setTo(b);
  photo(cv::Rect(0, 4, 6, 4)).setTo(c);
  photo(cv::Rect(6, 4, 6, 4)).setTo(d);
  picture("quadrants.png", photo);
  const struct {
    const char* imgR;
    cv::Scalar topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {"-1", a, b, c, d},  {"0", a, b, c, d},   {"1", c, a, d, b},   {"2", d, c, b, a},
      {"2.5", d, c, b, a}, {"3", b, d, a, c},   {"3.5", a, c, b, d}, {"4", a, c, b, d},
      {"9", a, c, b, d},   {"0.5", a, b, c, d}, {"1.5", d, c, b, a},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.imgR);
    canvas.setTo(cv::Scalar::all(255));
    ASSERT_EQ(draw(std::string(R"({"src": "quadrants.png", "x": 10, "y": 10, "w": 12, "h": 12,
                                   "mask": {"x": 10, "y": 10, "w": 12, "h": 12}, "img_r": )") +
                   t.imgR + "}"),
              0);
    auto vec = [](const cv::Scalar& s) { return cv::Vec3b(s[0], s[1], s[2]); };
    EXPECT_EQ(at(10, 10), vec(t.topLeft));
    EXPECT_EQ(at(20, 10), vec(t.topRight));
    EXPECT_EQ(at(10, 20), vec(t.bottomLeft));
    EXPECT_EQ(at(20, 20), vec(t.bottomRight));
  }
}

TEST_F(ImageElementTest, SmallAnglesUseExactTables) {
  // Black above white: with exact tables every page row samples one photo
  // row; with k * sin the rows tilt and the edge row varies along the page.
  canvas = cv::Mat(90, 240, CV_8UC3, cv::Scalar::all(255));
  cv::Mat photo(60, 200, CV_8UC3, cv::Scalar::all(255));
  photo.rowRange(0, 30).setTo(cv::Scalar::all(0));
  picture("edge.png", photo);
  for (const auto& [r, exact] : {std::pair{"0.005", true}, {"-0.01", true}, {"0.01", true},
                                 {"0.02", false}, {"-0.02", false}}) {
    SCOPED_TRACE(r);
    canvas.setTo(cv::Scalar::all(255));
    ASSERT_EQ(draw(std::string(R"({"src": "edge.png", "x": 10, "y": 10, "w": 200, "h": 60,
                                   "mask": {"x": 10, "y": 10, "w": 200, "h": 60}, "r": )") +
                   r + "}"),
              0);
    int tiltedRows = 0;
    for (int y = 12; y < 66; ++y) tiltedRows += !rowIs(y, 15, 200, at(15, y));
    EXPECT_EQ(tiltedRows == 0, exact) << tiltedRows;
    EXPECT_EQ(at(100, 20), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(at(100, 60), kWhite);
  }
}

// Photo (x, y) shows blue 4x, green 4y, red 100; box (10, 10, 60, 60),
// window (20, 20, 30, 30), red band.
class SolidFrameTest : public ImageElementTest {
 protected:
  void SetUp() override {
    cv::Mat photo(60, 60, CV_8UC3);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) photo.at<cv::Vec3b>(y, x) = cv::Vec3b(4 * x, 4 * y, 100);
    }
    picture("photo.png", photo);
  }
  int drawFramed(const std::string& rBorder, const std::string& extra = "") {
    return draw(R"({"src": "photo.png", "x": 10, "y": 10, "w": 60, "h": 60,
                    "mask": {"x": 20, "y": 20, "w": 30, "h": 30})" +
                extra + (rBorder.empty() ? "" : R"(, "rBorder": )" + rBorder) + "}");
  }
};

TEST_F(SolidFrameTest, BandFollowsThePxRule) {
  const struct {
    const char* rBorder;
    int band;  // 0: no band; the photo shows as without a frame
  } cases[] = {
      {R"({"px": 5, "color": 16711680})", 5},   {R"({"px": 4.0, "color": 16711680})", 4},
      {R"({"px": 0.0, "color": 16711680})", 0}, {R"({"px": 0, "color": 16711680})", 0},
      {R"({"px": -3, "color": 16711680})", 0},  {R"({"px": null, "color": 16711680})", 0},
      {R"({"px": 4.7, "color": 16711680})", 4},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.rBorder);
    canvas.setTo(cv::Scalar::all(255));
    ASSERT_EQ(drawFramed(t.rBorder), 0);
    // The window grows by the band and moves up and left by half of it; the
    // photo is cut at the window's corner plus half the band.
    const int half = t.band / 2, origin = 20 - half, size = 30 + t.band, cut = 10 + half;
    const int last = origin + size - 1;  // not drawn
    const int across = 35 - origin - t.band + cut;  // photo row of page row 35
    for (int along = origin - 1; along <= last; ++along) {
      cv::Vec3b expected = kWhite;
      if (along >= origin && along < last) expected = kRed;
      if (along >= origin + t.band && along < std::min(origin + 30, last)) {
        const int p = along - origin - t.band + cut;
        expected = cv::Vec3b(4 * p, 4 * across, 100);
      }
      EXPECT_EQ(at(along, 35), expected) << "column " << along;
      if (expected != kWhite && expected != kRed) expected = cv::Vec3b(4 * across, expected[0], 100);
      EXPECT_EQ(at(35, along), expected) << "row " << along;
    }
  }
}

TEST_F(SolidFrameTest, BandTakesTheElementsOpacity) {
  ASSERT_EQ(drawFramed(R"({"px": 4, "color": 16711680})", R"(, "alpha": 0.5)"), 0);
  // Band alpha 127 over white: blue and green 255 * (1 - 127/255), red 255.
  EXPECT_EQ(at(19, 35), cv::Vec3b(127, 127, 255));
}

TEST_F(SolidFrameTest, FrameWithoutMaskOrOutsideThePhotoDrawsNothing) {
  for (const char* job : {
           R"({"src": "photo.png", "x": 10, "y": 10, "w": 60, "h": 60, "rBorder": {"px": 2.0}})",
           R"({"src": "photo.png", "x": 10, "y": 10, "w": 60, "h": 60, "rBorder": {"px": 0.0},
               "mask": {"x": 0, "y": 20, "w": 30, "h": 30}})",
           R"({"src": "photo.png", "x": 10, "y": 10, "w": 60, "h": 60, "rBorder": {"px": 30},
               "mask": {"x": 20, "y": 20, "w": 30, "h": 30}})",
           R"({"src": "photo.png", "x": 10, "y": 10, "w": 60, "h": 60, "rBorder": {"px": -2.0},
               "mask": {"x": 20, "y": 20, "w": 30, "h": 30}})",
       }) {
    SCOPED_TRACE(job);
    EXPECT_EQ(draw(job), 0);
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1) != 255), 0);
  }
  // Without the frame, the window reaching left of the photo shows the photo
  // where it covers the window.
  EXPECT_EQ(draw(R"({"src": "photo.png", "x": 10, "y": 10, "w": 60, "h": 60,
                     "mask": {"x": 0, "y": 20, "w": 30, "h": 30}})"),
            0);
  EXPECT_EQ(at(9, 30), kWhite);
  EXPECT_EQ(at(10, 30), cv::Vec3b(0, 80, 100));
}

TEST_F(ImageElementTest, ShapeAlphaShapesTheWindowAndAShapeWithoutAlphaMakesItOpaque) {
  picture("red.png", cv::Mat(30, 30, CV_8UC3, cv::Scalar(0, 0, 255)));
  picture("clear-red.png", cv::Mat(30, 30, CV_8UC4, cv::Scalar(0, 0, 255, 0)));
  picture("shape-alpha.png", halves(30, 30, cv::Scalar(9, 9, 9, 0), cv::Scalar(9, 9, 9, 255), CV_8UC4));
  picture("shape-plain.png", cv::Mat(30, 30, CV_8UC3, cv::Scalar(9, 9, 9)));
  const struct {
    const char* photo;
    const char* shape;  // "" for none
    cv::Vec3b left, right;
  } cases[] = {
      {"red.png", "shape-alpha.png", kWhite, kRed},
      {"clear-red.png", "", kWhite, kWhite},
      {"clear-red.png", "shape-plain.png", kRed, kRed},
      {"clear-red.png", "shape-alpha.png", kWhite, kWhite},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.photo) + " " + t.shape);
    canvas.setTo(cv::Scalar::all(255));
    const std::string shape = *t.shape ? std::string(R"(, "src": ")") + t.shape + "\"" : "";
    ASSERT_EQ(draw(std::string(R"({"src": ")") + t.photo +
                   R"(", "x": 10, "y": 10, "w": 30, "h": 30,
                       "mask": {"x": 10, "y": 10, "w": 30, "h": 30)" + shape + "}}"),
              0);
    EXPECT_TRUE(rowIs(20, 10, 24, t.left));
    EXPECT_TRUE(rowIs(20, 26, 39, t.right));
  }
}

TEST_F(ImageElementTest, OverlayIsBlendedOverThePhotoEvenWhereThePhotoIsClear) {
  picture("red.png", cv::Mat(30, 30, CV_8UC3, cv::Scalar(0, 0, 255)));
  picture("clear-red.png", cv::Mat(30, 30, CV_8UC4, cv::Scalar(0, 0, 255, 0)));
  picture("overlay-alpha.png",
          halves(30, 30, cv::Scalar(255, 0, 0, 0), cv::Scalar(255, 0, 0, 255), CV_8UC4));
  picture("overlay-plain.png", cv::Mat(30, 30, CV_8UC3, cv::Scalar(0, 255, 0)));
  const struct {
    const char* photo;
    const char* overlay;
    cv::Vec3b left, right;
  } cases[] = {
      {"red.png", "overlay-alpha.png", kRed, kBlue},
      {"clear-red.png", "overlay-alpha.png", kWhite, kBlue},
      {"red.png", "overlay-plain.png", kGreen, kGreen},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.overlay);
    canvas.setTo(cv::Scalar::all(255));
    ASSERT_EQ(draw(std::string(R"({"src": ")") + t.photo +
                   R"(", "x": 10, "y": 10, "w": 30, "h": 30,
                       "mask": {"x": 10, "y": 10, "w": 30, "h": 30}, "border": {"src": ")" +
                   t.overlay + "\"}}"),
              0);
    EXPECT_TRUE(rowIs(20, 10, 24, t.left));
    EXPECT_TRUE(rowIs(20, 26, 39, t.right));
    EXPECT_EQ(at(39, 20), kWhite);  // the window's last column
  }
}

TEST_F(ImageElementTest, ResultCodes) {
  picture("photo.png", cv::Mat(20, 20, CV_8UC3, cv::Scalar(10, 20, 30)));
  picture("shape.png", cv::Mat(20, 20, CV_8UC4, cv::Scalar(0, 0, 0, 255)));
  const std::string window = R"("mask": {"x": 5, "y": 5, "w": 20, "h": 20})";
  const struct {
    std::string image;
    int result;
    bool drawn;
  } cases[] = {
      {R"({"src": "photo.png", "w": 20, "h": 20, )" + window + "}", 0, true},
      {R"({"see": 0, "src": "missing.png"})", 0, false},
      {R"({"see": false, "src": "missing.png"})", 0, false},
      {R"({"see": null, "src": "missing.png", )" + window + "}", -1, false},
      {R"({"see": 1, "src": "missing.png", )" + window + "}", -1, false},
      {R"({"w": 20, "h": 20, )" + window + "}", -1, false},
      {R"({"src": "", "w": 20, "h": 20, )" + window + "}", -1, false},
      {R"({"src": "missing.png", "w": 20, "h": 20})", -1, false},
      {R"({"src": "photo.png", "w": 20, "h": 20})", 0, false},
      {R"({"src": "photo.png", "w": 20, "h": 20, "border": {"src": "missing.png"}})", 0, false},
      {R"({"src": "photo.png", "w": 20, "h": 20, "mask": {"x": 5, "y": 5, "w": 20, "h": 20,
           "src": "missing.png"}})", -1, false},
      {R"({"src": "photo.png", "w": 20, "h": 20, "border": {"src": "missing.png"}, )" + window + "}",
       -1, false},
      {R"({"src": "photo.png", "w": 0, "h": 20, )" + window + "}", 0, false},
      {R"({"src": "photo.png", "w": 20, "h": -4, )" + window + "}", 0, false},
      {R"({"src": "photo.png", "w": 1e9, "h": 1e9, )" + window + "}", 0, false},
      {R"({"src": "photo.png", "w": 20, "h": 20, "r": 1e308, )" + window + "}", 0, false},
      {R"({"src": "photo.png", "w": 20, "h": 20, "mask": {"x": 5, "y": 5, "w": 0, "h": 20,
           "src": "shape.png"}})", 0, false},
      {R"({"src": "photo.png", "w": 20, "h": 20, "r": 45,
           "mask": {"x": 5, "y": 5, "w": 1000000000, "h": 1000000000}})", 0, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.image);
    canvas.setTo(cv::Scalar::all(255));
    EXPECT_EQ(draw(t.image), t.result);
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1) != 255) > 0, t.drawn);
  }
}

// Working images made on memory earlier pictures left behind, full of their
// bytes: the page is the one drawn on fresh memory. Boxes of a megabyte and
// more, so that their blocks are kept.
TEST(KeptWorkingImages, StaleMemoryDrawsTheSamePage) {
  test::TempDir dir;
  test::writeImage(dir.file("photo.jpg"), randomPicture(900, 650, 3, 31));
  test::writeImage(dir.file("photo.png"), randomPicture(700, 520, 4, 32));
  test::writeImage(dir.file("overlay.png"), randomPicture(300, 200, 4, 33));
  const char* const elements[] = {
      R"({"image": {"src": "photo.jpg", "x": 10, "y": 10, "w": 700, "h": 520,
          "mask": {"x": 10, "y": 10, "w": 700, "h": 520}}})",
      R"({"image": {"src": "photo.png", "x": 60, "y": 40, "w": 700, "h": 520, "r": 6,
          "mask": {"x": 80, "y": 50, "w": 600, "h": 500}, "border": {"src": "overlay.png"}}})",
      R"({"image": {"src": "photo.jpg", "x": 5, "y": 5, "w": 710, "h": 530, "img_r": 1,
          "mask": {"x": 5, "y": 5, "w": 710, "h": 530}}})",
      R"({"decoration": {"src": "photo.png", "x": 100, "y": 60, "w": 640, "h": 500, "r": 20}})",
  };
  cv::Mat pages[2];
  for (const bool keeping : {false, true}) {
    const KeptImages kept(keeping);
    cv::Mat stale[2];
    for (cv::Mat& block : stale) {
      kept.create(block, 600, 1000, CV_8UC4);
      block.setTo(cv::Scalar::all(0x5A));
    }
    for (cv::Mat& block : stale) block.release();
    EXPECT_EQ(kept.keptBlocks(), keeping ? 2u : 0u);
    const ElementSite site{dir.path() + "/", "desc_file.elements[0]", {1, false, &kept}};
    cv::Mat& page = pages[keeping];
    page = cv::Mat(560, 780, CV_8UC3, cv::Scalar::all(255));
    testing::internal::CaptureStdout();
    for (const char* element : elements) {
      const Json::Value value = test::parseJson(element);
      EXPECT_EQ(value.isMember("image") ? drawImageElement(page, value, site)
                                        : drawDecorationElement(page, value, site),
                0);
    }
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(cv::norm(pages[0], pages[1], cv::NORM_INF), 0);
}

}  // namespace
}  // namespace montaja
