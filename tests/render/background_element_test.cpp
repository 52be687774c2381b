/*
 * Tests drawBackgroundElement by drawing JSON "background" objects onto an 80 x 100 page of one
 * colour and comparing every byte with a page built by hand. Before each test the fixture writes a
 * seeded random 30 x 20 photo into a temporary directory. draw() resets the page before each call,
 * so the cases in one loop never see each other's pixels. The cases cover colour fills, pasted and
 * stretched pictures, windows and page edges that cut the picture, and result codes.
 */
#include "compose/render/background_element.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

// The page colour before every draw; its three channels differ, so a fill written in the wrong
// channel order shows up in the comparison.
const cv::Scalar kBefore(50, 60, 70);

class BackgroundElementTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  ElementSite site{dir.path() + "/", "desc_file.elements[0]", {}};
  cv::Mat canvas = cv::Mat(80, 100, CV_8UC3, kBefore);
  cv::Mat photo;  // 30 x 20, every pixel different

  void SetUp() override {
    photo.create(20, 30, CV_8UC3);
    // Seed 3 makes the photo the same on every run; PNG is lossless, so the file read back equals
    // this in-memory photo that the expected pages copy from.
    cv::RNG(3).fill(photo, cv::RNG::UNIFORM, 0, 256);
    test::writeImage(dir.file("photo.png"), photo);
  }
  int draw(const std::string& background) {
    canvas.setTo(kBefore);
    // Wraps the given text as {"background": ...} and returns drawBackgroundElement's result code.
    return drawBackgroundElement(canvas, test::parseJson("{\"background\": " + background + "}"), site);
  }
  cv::Mat untouched() const { return cv::Mat(canvas.size(), CV_8UC3, kBefore); }
  void expectCanvas(const cv::Mat& expected) const {
    // A zero infinity norm means every byte of every channel matches.
    EXPECT_EQ(cv::norm(canvas, expected, cv::NORM_INF), 0);
  }
};

// The colour integer's low byte is blue: 1193046 = 0x123456 gives blue 0x56, green 0x34, red 0x12,
// and 16711680 = 0xFF0000 gives pure red.
TEST_F(BackgroundElementTest, ColourFillsTheRectangleInBlueGreenRedOrder) {
  const struct {
    const char* color;
    cv::Scalar bytes;
  } cases[] = {
      {"255", {255, 0, 0}},
      {"16711680", {0, 0, 255}},
      {"16777215", {255, 255, 255}},
      {"1193046", {0x56, 0x34, 0x12}},  // 0x123456
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.color);
    ASSERT_EQ(draw(std::string(R"({"x": 10, "y": 5, "w": 30, "h": 20, "src": "", "color": )") +
                   t.color + "}"),
              0);
    cv::Mat expected = untouched();
    expected(cv::Rect(10, 5, 30, 20)).setTo(t.bytes);
    expectCanvas(expected);
  }
}

TEST_F(BackgroundElementTest, PictureWinsOverColourAndIsPastedOpaque) {
  // Each extra must leave the result unchanged: a colour is ignored once a picture is given, and
  // "alpha" 0.5 still pastes every byte opaque.
  for (const char* extra : {"", R"(, "color": 255)", R"(, "alpha": 0.5)"}) {
    SCOPED_TRACE(extra);
    ASSERT_EQ(draw(std::string(R"({"x": 10, "y": 5, "w": 30, "h": 20, "src": "photo.png")") +
                   extra + "}"),
              0);
    cv::Mat expected = untouched();
    photo.copyTo(expected(cv::Rect(10, 5, 30, 20)));
    expectCanvas(expected);
  }
  // Stretched to the rectangle, aspect ratio ignored.
  ASSERT_EQ(draw(R"({"x": 0, "y": 0, "w": 90, "h": 30, "src": "photo.png"})"), 0);
  cv::Mat expected = untouched(), stretched;
  // The 30 x 20 photo is resized by cubic interpolation to the 90 x 30 box.
  cv::resize(photo, stretched, cv::Size(90, 30), 0, 0, cv::INTER_CUBIC);
  stretched.copyTo(expected(cv::Rect(0, 0, 90, 30)));
  expectCanvas(expected);
}

TEST_F(BackgroundElementTest, WindowAndCanvasCutThePictureWithoutMovingIt) {
  // Each page pixel (px, py) covered shows the picture's pixel (px - x, py - y).
  const struct {
    const char* background;
    cv::Point corner;
    cv::Rect covered;
  } cases[] = {
      {R"({"x": 10, "y": 5, "w": 30, "h": 20, "src": "photo.png",
           "mask": {"x": 15, "y": 12, "w": 10, "h": 8}})", {10, 5}, {15, 12, 10, 8}},
      {R"({"x": 10, "y": 5, "w": 30, "h": 20, "src": "photo.png",
           "mask": {"x": 35, "y": 20, "w": 20, "h": 20}})", {10, 5}, {35, 20, 5, 5}},
      {R"({"x": -10, "y": 70, "w": 30, "h": 20, "src": "photo.png"})", {-10, 70}, {0, 70, 20, 10}},
      {R"({"x": 10, "y": 5, "w": 30, "h": 20, "src": "photo.png",
           "mask": {"x": 200, "y": 5, "w": 10, "h": 10}})", {10, 5}, {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.background);
    ASSERT_EQ(draw(t.background), 0);
    cv::Mat expected = untouched();
    // Subtracting the corner turns page coordinates into photo coordinates, e.g. the window at
    // (15, 12) minus the box at (10, 5) starts at photo pixel (5, 7). The second case clips its
    // window to the box, giving (35, 20, 5, 5); the third is clipped by the page's left and bottom
    // edges.
    if (!t.covered.empty()) photo(t.covered - t.corner).copyTo(expected(t.covered));
    expectCanvas(expected);
  }
  ASSERT_EQ(draw(R"({"x": 10, "y": 5, "w": 30, "h": 20, "color": 255,
                     "mask": {"x": 15, "y": 12, "w": 10, "h": 8}})"),
            0);
  cv::Mat expected = untouched();
  expected(cv::Rect(15, 12, 10, 8)).setTo(cv::Scalar(255, 0, 0));
  expectCanvas(expected);
  // A colour rectangle far larger than the page covers the page.
  ASSERT_EQ(draw(R"({"x": -1e9, "y": -1e9, "w": 2e9, "h": 2e9, "color": 0})"), 0);
  // countNonZero needs one channel, so the reshape counts each byte, and a zero count means the
  // whole page is black.
  EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

// A missing file gives -1 except when "see" is 0. Empty rectangles or windows, or no picture and
// no colour, return 0 and draw nothing.
TEST_F(BackgroundElementTest, ResultCodes) {
  const struct {
    const char* background;
    int result;
  } cases[] = {
      {R"({"see": 0, "src": "missing.png", "w": 10, "h": 10})", 0},
      {R"({"see": null, "src": "missing.png", "w": 10, "h": 10})", -1},
      {R"({"src": "missing.png", "color": 255, "w": 10, "h": 10})", -1},
      {R"({"w": 10, "h": 10})", 0},
      {R"({"src": "", "w": 10, "h": 10})", 0},
      {R"({"color": 255, "w": 0, "h": 10})", 0},
      {R"({"color": 255, "w": 10, "h": 10, "mask": {"w": 0, "h": 5}})", 0},
      {R"({"src": "photo.png", "w": 1e9, "h": 1e9})", 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.background);
    EXPECT_EQ(draw(t.background), t.result);
    // Every case, failing ones included, must leave the page as it was.
    expectCanvas(untouched());
  }
}

}  // namespace
}  // namespace montaja
