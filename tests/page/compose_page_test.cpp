/*
 * Drives composeCanvas with JSON page descriptions and a job folder that does not exist, so no
 * picture can load. It checks the blank canvas's size, type and whiteness, the status and key-path
 * error for refused pages, the limit a resampled page must meet, and how a failing kind fails its
 * element.
 */
#include "compose/page/compose_page.h"

#include <gtest/gtest.h>

#include "compose/base/exit_status.h"

#include "tests/support/test_files.h"

namespace montaja {
namespace {

Composition compose(const std::string& page, const RunSettings& settings = RunSettings()) {
  return composeCanvas(test::parseJson(page), "/nonexistent-job-dir", settings);
}

TEST(ComposeCanvas, CanvasIsWhiteAndWidenedForABarcode) {
  struct Case {
    const char* page;
    int workDpi;
    const char* barcode;
    // Expected canvas size: a barcode name widens the page even when its file is missing, by 30
    // columns at 300 dpi and in proportion at other dpi (15, 60, and 7.2 kept as 7). Halves go to
    // the even neighbour (10.5 to 10, 2481.5 to 2482), the later of two "w" keys wins, and an
    // empty object or a number as elements draws nothing.
    int width, height;
  } cases[] = {
      {R"({"w": 2480, "h": 3508})", 300, "", 2480, 3508},
      {R"({"w": 2480, "h": 3508})", 300, "missing.png", 2510, 3508},
      {R"({"w": 100, "h": 20})", 150, "missing.png", 115, 20},
      {R"({"w": 100, "h": 20})", 600, "missing.png", 160, 20},
      {R"({"w": 100, "h": 20})", 72, "missing.png", 107, 20},
      {R"({"w": 2480.5, "h": 2481.5, "w": 10.5})", 300, "", 10, 2482},
      {R"({"w": 3, "h": 2, "elements": {}})", 300, "", 3, 2},
      {R"({"w": 3, "h": 2, "elements": 7})", 300, "", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    RunSettings settings;
    settings.workDpi = settings.outputDpi = c.workDpi;
    settings.barcodeFile = c.barcode;
    const Composition result = compose(c.page, settings);
    ASSERT_EQ(result.status, kStatusComposed) << result.error;
    EXPECT_EQ(result.canvas.size(), cv::Size(c.width, c.height));
    EXPECT_EQ(result.canvas.type(), CV_8UC3);
    // Viewed as one channel, any value other than 255 counts, so 0 means every pixel is white.
    EXPECT_EQ(cv::countNonZero(result.canvas.reshape(1) != 255), 0);
  }
}

TEST(ComposeCanvas, InvalidPagesAreRefusedWithTheirKeyPath) {
  // Each message must begin the error. A width of 0.4 counts as 0, 65501 columns is refused as a
  // size, and 1e12 is refused as a number.
  const std::pair<const char*, const char*> cases[] = {
      {"null", "desc_file: page size 0 x 0"},
      {"[]", "desc_file: expected an object"},
      {R"({"w": 0.4, "h": 5})", "desc_file: page size 0 x 5"},
      {R"({"w": -3, "h": 5})", "desc_file: page size -3 x 5"},
      {R"({"w": 65501, "h": 5})", "desc_file: page size 65501 x 5"},
      {R"({"w": 1e12, "h": 5})", "desc_file.w: number out of range"},
      {R"({"w": "10", "h": 5})", "desc_file.w: expected a number"},
      {R"({"w": 10, "h": 5, "elements": {"a": 1}})", "desc_file.elements: expected an array"},
      {R"({"w": 10, "h": 5, "elements": [null, 3]})", "desc_file.elements[1]: expected an object"},
      {R"({"w": 10, "h": 5, "elements": ["text"]})", "desc_file.elements[0]: expected an object"},
  };
  for (const auto& [page, message] : cases) {
    const Composition result = compose(page);
    EXPECT_EQ(result.status, kStatusJobInvalid) << page;
    EXPECT_EQ(result.error.rfind(message, 0), 0u) << page << " -> " << result.error;
    EXPECT_TRUE(result.canvas.empty());
  }
}

TEST(ComposeCanvas, ResampledPageMustFitAJpeg) {
  RunSettings settings;
  settings.workDpi = 300;
  settings.outputDpi = 600;
  // 40000 columns at 300 dpi become 80000 at 600, too wide to save; with resampling off the canvas
  // size is kept and the page passes.
  EXPECT_EQ(compose(R"({"w": 40000, "h": 5})", settings).status, kStatusJobInvalid);
  settings.resampleOutput = 0;  // saved at canvas size
  EXPECT_EQ(compose(R"({"w": 40000, "h": 5})", settings).status, kStatusComposed);
  settings.resampleOutput = 1;
  settings.outputDpi = 1;  // 5 rows at 300 dpi shrink to nothing at 1 dpi
  EXPECT_EQ(compose(R"({"w": 400, "h": 5})", settings).status, kStatusJobInvalid);
}

// Every kind of an element runs, and any kind that fails fails the element:
// a page missing its background is not saved. A text with words but no
// picture fails; a decoration without a picture is skipped successfully; an
// element without kinds changes nothing.
TEST(ComposeCanvas, AnyFailingKindFailsItsElement) {
  // A null element passes while a 3 in the same place is refused, and a text with "see": 0 passes
  // despite its words and missing picture; the order of kinds inside an element does not change a
  // failure.
  const std::pair<const char*, int> cases[] = {
      {R"([{"text": {"text": "a"}}])", kStatusElementFailed},
      {R"([{"text": {"text": "a"}, "decoration": {}}])", kStatusElementFailed},
      {R"([{"decoration": {}, "text": {"text": "a"}}])", kStatusElementFailed},
      {R"([{"image": {}, "text": {"text": ""}}])", kStatusElementFailed},
      {R"([{"image": {}}, {"other": 1}])", kStatusElementFailed},
      {R"([{"decoration": {}, "text": {"text": ""}}])", kStatusComposed},
      {R"([{"text": {"text": "a", "see": 0}}, null, {"other": 1}])", kStatusComposed},
  };
  for (const auto& [elements, status] : cases) {
    const Composition result =
        compose(std::string(R"({"w": 8, "h": 8, "elements": )") + elements + "}");
    EXPECT_EQ(result.status, status) << elements << " " << result.error;
  }
}

}  // namespace
}  // namespace montaja
