// A whole page composed by composeCanvas against the same page composed in
// the plain form: pictures decoded from their files, stretched
// into working images, pasted, and drawn by the tests' reference loops.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "compose/imaging/apply_opacity.h"
#include "compose/page/compose_page.h"
#include "compose/render/image_solid_frame.h"
#include "tests/reference/reference_loops.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

// Must equal the w and h in kPage.
constexpr int kPageW = 420, kPageH = 300;

// Smooth colours under grain; with 4 channels an opacity that is 0 in the
// top-left corner, 255 in the middle and partial in between.
cv::Mat picture(int width, int height, int channels, uint64 seed) {
  // A fixed seed gives the same picture every run. Coarse noise on a grid about an eighth of the
  // size is blown up by cubic resizing for smooth colour, then grain below 40 is added, saturating
  // at 255.
  cv::RNG rng(seed);
  cv::Mat coarse(height / 8 + 2, width / 8 + 2, CV_8UC(channels)), grain(height, width, CV_8UC(channels));
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
  rng.fill(grain, cv::RNG::UNIFORM, 0, 40);
  cv::Mat smooth;
  cv::resize(coarse, smooth, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  smooth += grain;
  if (channels == 4) {
    cv::Mat alpha(height, width, CV_8UC1, cv::Scalar(0));
    // The ellipse's semi-axes are a third of the picture's size, so the corners stay 0, and the 15
    // x 15 blur makes its edge partial.
    cv::ellipse(alpha, cv::Point(width / 2, height / 2), cv::Size(width / 3, height / 3), 0, 0, 360,
                cv::Scalar(255), -1);
    cv::GaussianBlur(alpha, alpha, cv::Size(15, 15), 0);
    cv::insertChannel(alpha, smooth, 3);
  }
  return smooth;
}

// plainPage draws each element again, in the same order and with the same numbers.
const char* const kPage = R"({"w": 420, "h": 300, "elements": [
  {"background": {"x": 0, "y": 0, "w": 420, "h": 300, "src": "bg.jpg"}},
  {"background": {"x": -10, "y": -5, "w": 200, "h": 150, "src": "bg.jpg",
                  "mask": {"x": 20, "y": 30, "w": 100, "h": 80}}},
  {"image": {"src": "photo.png", "x": 60, "y": 40, "w": 220, "h": 160, "r": 7, "alpha": 0.8,
             "mask": {"x": 70, "y": 50, "w": 180, "h": 120, "src": "shape.png"},
             "border": {"src": "overlay.png"}}},
  {"image": {"src": "photo.jpg", "x": 250, "y": 120, "w": 140, "h": 110, "r": -12,
             "rBorder": {"px": 6, "color": 16711680},
             "mask": {"x": 260, "y": 130, "w": 100, "h": 80, "src": "shape.jpg"},
             "border": {"src": "overlay.png"}}},
  {"image": {"src": "photo.jpg", "x": 10, "y": 200, "w": 120, "h": 90, "r": 0,
             "mask": {"x": 10, "y": 200, "w": 120, "h": 90}}},
  {"text": {"text": "T", "src": "text.png", "x": 200, "y": 20, "w": 150, "h": 50, "r": 15}},
  {"decoration": {"src": "ornament.png", "x": 330, "y": 200, "w": 70, "h": 70, "r": -30,
                  "alpha": 0.6}}
]})";

class FastPathTest : public testing::Test {
 protected:
  void SetUp() override {
    test::writeImage(dir.file("bg.jpg"), picture(300, 200, 3, 1));
    test::writeImage(dir.file("photo.png"), picture(260, 190, 4, 2));
    test::writeImage(dir.file("photo.jpg"), picture(200, 150, 3, 3));
    test::writeImage(dir.file("shape.png"), picture(90, 60, 4, 4));
    test::writeImage(dir.file("shape.jpg"), picture(90, 60, 3, 5));
    test::writeImage(dir.file("overlay.png"), picture(120, 90, 4, 6));
    test::writeImage(dir.file("text.png"), picture(160, 40, 4, 7));
    test::writeImage(dir.file("ornament.png"), picture(80, 80, 4, 8));
  }

  // The loader's plain steps for these files: decode, then the opacity
  // baked into alpha below 1.
  cv::Mat load(const std::string& name, double opacity = 1) const {
    // IMREAD_UNCHANGED keeps the alpha channel of the four-channel PNGs.
    const cv::Mat decoded = cv::imread(dir.file(name), cv::IMREAD_UNCHANGED);
    EXPECT_FALSE(decoded.empty()) << name;
    return opacity < 1 ? applyOpacity(decoded, opacity) : decoded;
  }

  static cv::Mat stretched(const cv::Mat& from, long long w, long long h) {
    cv::Mat to;
    cv::resize(from, to, cv::Size(static_cast<int>(w), static_cast<int>(h)), 0, 0, cv::INTER_CUBIC);
    return to;
  }

  void paste(cv::Mat& canvas, cv::Rect rect, const cv::Rect& window) const {
    // The background is stretched to its whole rect and only the window is copied. window -
    // rect.tl() moves the window into the stretched picture, so rect (-10, -5, 200, 150) with
    // window (20, 30, 100, 80) copies the picture's area at (30, 35).
    const cv::Mat whole = stretched(load("bg.jpg"), rect.width, rect.height);
    whole(window - rect.tl()).copyTo(canvas(window));
  }

  // The photo element in working images and the plain pixel loop.
  void photo(cv::Mat& canvas, PhotoWindowLayers l, const std::string& name, double opacity,
             const std::string& shape, const SolidFrame* frame) const {
    // l is a copy, so the caller's layers stay as given.
    l.photo = stretched(load(name, opacity), l.box.w, l.box.h);
    if (frame) {
      cv::Mat framed;
      std::string why;
      // With a solid frame, the photo is replaced by the framed picture and the box is then taken
      // to be the window.
      ASSERT_TRUE(cutSolidFrame(l.photo, l.box, l.r, *frame, l.window, framed, why)) << why;
      l.photo = framed;
      l.box = l.window;
    }
    const cv::Mat shapePicture = load(shape);
    // A shape without alpha, as with shape.jpg, leaves the window fully open and no shape layer is
    // made; a shape with alpha is stretched to the window.
    l.opaqueWindow = shapePicture.channels() != 4;
    if (!l.opaqueWindow) l.shape = stretched(shapePicture, l.window.w, l.window.h);
    // The overlay takes the element's opacity too, and is stretched to the window rather than the
    // box.
    l.overlay = stretched(load("overlay.png", opacity), l.window.w, l.window.h);
    test::plainBlend(canvas, l);
  }

  cv::Mat plainPage() const {
    cv::Mat canvas(kPageH, kPageW, CV_8UC3, cv::Scalar::all(255));
    paste(canvas, {0, 0, kPageW, kPageH}, {0, 0, kPageW, kPageH});
    paste(canvas, {-10, -5, 200, 150}, {20, 30, 100, 80});
    PhotoWindowLayers turned;
    turned.box = {60, 40, 220, 160};
    turned.window = {70, 50, 180, 120};
    turned.r = 7;
    photo(canvas, turned, "photo.png", 0.8, "shape.png", nullptr);
    PhotoWindowLayers framed;
    framed.box = {250, 120, 140, 110};
    framed.window = {260, 130, 100, 80};
    framed.r = -12;
    // The 6 and 0xFF0000 are the px and color of the element's rBorder.
    const SolidFrame band{6, 0xFF0000, 1};
    photo(canvas, framed, "photo.jpg", 1, "shape.jpg", &band);
    PhotoWindowLayers upright;
    // Box and window are the same rect, with no shape or overlay, so only the stretched photo is
    // blended.
    upright.box = upright.window = {10, 200, 120, 90};
    upright.photo = stretched(load("photo.jpg"), 120, 90);
    test::plainBlend(canvas, upright);
    // The text goes letterboxed into its box; the decoration is stretched, with its 0.6 opacity
    // baked in.
    test::referenceBlend(canvas, load("text.png"), 200, 20, 150, 50, 15, BlendMode::kLetterbox);
    test::referenceBlend(canvas, load("ornament.png", 0.6), 330, 200, 70, 70, -30,
                         BlendMode::kStretch);
    return canvas;
  }

  test::TempDir dir;
};

TEST_F(FastPathTest, TurnedMaskedOverlaidPageEqualsThePlainForm) {
  // Captured only so the lines do not print; their content is not checked here.
  testing::internal::CaptureStdout();  // the loader's console lines
  const Composition fast = composeCanvas(test::parseJson(kPage), dir.path(), RunSettings());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(fast.status, 0) << fast.error;
  const cv::Mat plain = plainPage();
  ASSERT_EQ(fast.canvas.size(), plain.size());
  cv::Mat differs;
  // Reshaped to one channel, each colour value is compared by itself, and any difference counts.
  cv::compare(fast.canvas.reshape(1), plain.reshape(1), differs, cv::CMP_NE);
  EXPECT_EQ(cv::countNonZero(differs), 0);
  // Every element drew: the page is neither white nor the background alone.
  cv::Mat backgroundOnly(kPageH, kPageW, CV_8UC3, cv::Scalar::all(255));
  paste(backgroundOnly, {0, 0, kPageW, kPageH}, {0, 0, kPageW, kPageH});
  // Each area lies inside one later element's box: the second background's window, the turned
  // photo, the framed photo, the upright photo, the text and the ornament.
  for (const cv::Rect& area : {cv::Rect(20, 30, 100, 80), cv::Rect(150, 100, 40, 30),
                               cv::Rect(300, 160, 30, 30), cv::Rect(40, 230, 40, 30),
                               cv::Rect(220, 30, 60, 20), cv::Rect(350, 220, 30, 30)}) {
    EXPECT_GT(cv::norm(fast.canvas(area), backgroundOnly(area), cv::NORM_L1), 0) << area;
  }
}

}  // namespace
}  // namespace montaja
