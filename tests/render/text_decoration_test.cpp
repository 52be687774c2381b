/*
 * Checks that the text and decoration renderers return 0 or -1 and either leave the page white or
 * draw exactly what a direct blendRotated of the test picture would draw, and that wrongly typed
 * JSON throws JobValueError. Each test builds a fresh temporary folder, and SetUp writes pic.png
 * into it before any element is drawn. The draw helper picks the renderer by whether the element
 * has a "text" member, and site() gives both renderers and the image loader the same base
 * directory.
 */
#include <gtest/gtest.h>

#include "compose/intake/job_values.h"
#include "compose/load/element_image_loader.h"
#include "compose/render/blend_rotated.h"
#include "compose/render/decoration_element.h"
#include "compose/render/text_element.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

// The page is 120 wide and 80 tall, with three channels all at 255; the same page is both the
// render target and the untouched baseline.
cv::Mat whitePage() { return cv::Mat(80, 120, CV_8UC3, cv::Scalar::all(255)); }

class TextDecorationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Random four-channel samples, alpha included, so the blend depends on per-pixel alpha; the
    // fixed RNG seed makes pic.png identical on every run.
    cv::Mat picture(30, 40, CV_8UC4);
    cv::RNG(9).fill(picture, cv::RNG::UNIFORM, 0, 256);
    test::writeImage(folder.file("pic.png"), picture);
  }

  // The base directory ends in a slash so that a relative "src" such as "pic.png" resolves inside
  // the temporary folder.
  ElementSite site() const { return {folder.path() + "/", "desc_file.elements[0]", {}}; }

  int draw(cv::Mat& page, const Json::Value& element) const {
    return element.isMember("text") ? drawTextElement(page, element, site())
                                    : drawDecorationElement(page, element, site());
  }

  test::TempDir folder;
};

// What each renderer returns, and whether it draws. Drawn cases must equal a
// direct blend of the loaded picture with the box the renderer should read.
TEST_F(TextDecorationTest, ResultsAndDrawing) {
  struct Box {
    int x, y, w, h;
    double r;
    BlendMode mode;
  };
  // The expected boxes encode rounding: x 10.5 becomes 10, y 11.5 becomes 12, and w 50.5 becomes
  // 50, so halves go to the even neighbour. Text is expected to be letterboxed and decoration
  // stretched. A text element with no or empty "src" returns -1, while a decoration without one
  // returns 0. With a "see" member, a missing file is not an error. Decoration with w 0 and a
  // missing file still returns -1.
  const struct {
    const char* element;
    int result;
    bool drawn;
    Box box;
  } cases[] = {
      {R"({"text": {"text": "Hi", "src": "pic.png", "x": 10.5, "y": 11.5, "w": 30, "h": 0, "r": 5}})",
       0, true, {10, 12, 30, 0, 5, BlendMode::kLetterbox}},
      {R"({"text": {"see": 0, "text": "Hi", "src": "missing.png"}})", 0, false, {}},
      {R"({"text": {"text": "", "src": "missing.png"}})", 0, false, {}},
      {R"({"text": null})", 0, false, {}},
      {R"({"text": {"text": "Hi"}})", -1, false, {}},
      {R"({"text": {"text": "Hi", "src": ""}})", -1, false, {}},
      {R"({"text": {"text": "Hi", "src": "missing.png"}})", -1, false, {}},
      {R"({"text": {"text": "Hi", "src": "pic.png", "w": -5, "h": 10}})", 0, false, {}},
      {R"({"decoration": {"src": "pic.png", "x": 3, "y": 4, "w": 50.5, "h": 20, "r": -12}})",
       0, true, {3, 4, 50, 20, -12, BlendMode::kStretch}},
      {R"({"decoration": {"see": 0, "src": "missing.png", "w": 20, "h": 20}})", 0, false, {}},
      {R"({"decoration": {"w": 20, "h": 20}})", 0, false, {}},
      {R"({"decoration": {"src": "", "w": 20, "h": 20}})", 0, false, {}},
      {R"({"decoration": {"src": "missing.png", "w": 20, "h": 20}})", -1, false, {}},
      {R"({"decoration": {"src": "missing.png", "w": 0, "h": 20}})", -1, false, {}},
      {R"({"decoration": {"src": "pic.png", "w": 0.5, "h": 20}})", 0, false, {}},
      {R"({"decoration": {"src": "pic.png", "w": 20, "h": 1}})", 0, false, {}},
      {R"({"decoration": {"src": "pic.png", "w": 1e9, "h": 20}})", 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    cv::Mat page = whitePage();
    EXPECT_EQ(draw(page, test::parseJson(c.element)), c.result);
    cv::Mat expected = whitePage();
    // Cases that are not drawn keep expected white, so the final check demands that the page was
    // never touched.
    if (c.drawn) {
      const cv::Mat picture = loadElementImage(site().baseDirectory, "pic.png", Json::Value());
      ASSERT_FALSE(picture.empty());
      const Box& b = c.box;
      blendRotated(expected, picture, b.x, b.y, b.w, b.h, b.r, b.mode);
      // This guards against a vacuous pass, where the blend itself changes nothing and a renderer
      // that drew nothing would still match.
      EXPECT_GT(cv::norm(expected, whitePage(), cv::NORM_L1), 0);
    }
    // NORM_INF being 0 means every sample of every pixel is identical, not merely close.
    EXPECT_EQ(cv::norm(expected, page, cv::NORM_INF), 0);
  }
}

// Wrongly typed values end the job through JobValueError, never a crash.
TEST_F(TextDecorationTest, WronglyTypedValuesAreJobErrors) {
  // Each element carries exactly one value of the wrong JSON type: an object for x, a number for
  // text, a string for w, and an array for the whole decoration.
  for (const char* element : {R"({"text": {"text": "Hi", "src": "pic.png", "x": {}}})",
                              R"({"text": {"text": 7, "src": "pic.png"}})",
                              R"({"decoration": {"src": "pic.png", "w": "wide", "h": 20}})",
                              R"({"decoration": [1]})"}) {
    cv::Mat page = whitePage();
    EXPECT_THROW(draw(page, test::parseJson(element)), JobValueError) << element;
  }
}

}  // namespace
}  // namespace montaja
