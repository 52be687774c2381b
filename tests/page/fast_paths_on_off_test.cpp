// Pages composed and saved with every fast path on (the direct codecs,
// elements prepared ahead on other threads, photos stretched while they are
// decoded, the vector loops) and with every one off (the library's codecs,
// one thread, whole pictures, the plain loops: OpenCV's optimisations off): the same output bytes, console lines, notes and status, for
// pictures of every kind, damaged ones, failing elements, job errors and
// every output name. JPEGs cut short without an end marker are left out of
// the comparison: the page decodes them as their files decode, where the
// library, reading from memory, stops where the bytes stop.

#include <gtest/gtest.h>

#include <json/writer.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "bench/page/workload.h"
#include "compose/base/exit_status.h"
#include "compose/base/log_line.h"
#include "compose/decode/direct_codecs.h"
#include "compose/intake/run_settings.h"
#include "compose/load/element_image_loader.h"
#include "compose/page/compose_page.h"
#include "compose/page/element_schedule.h"
#include "compose/page/save_page.h"
#include "tests/support/codec_samples.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

struct PageRun {
  int status = 0;
  std::string error, console, notes, output;
};

bool operator==(const PageRun& a, const PageRun& b) {
  return a.status == b.status && a.error == b.error && a.console == b.console &&
         a.notes == b.notes && a.output == b.output;
}

std::ostream& operator<<(std::ostream& out, const PageRun& run) {
  return out << "status " << run.status << " (" << run.error << "), console:\n"
             << run.console << "notes:\n"
             << run.notes << "output " << run.output.size() << " bytes";
}

// One picture per image element, each in its own box; some turned.
std::string pageOf(const std::vector<std::string>& pictures) {
  std::string elements;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const int x = 10 + static_cast<int>(i % 4) * 95, y = 10 + static_cast<int>(i / 4) * 75;
    elements += std::string(i ? "," : "") + R"({"image": {"src": ")" + pictures[i] + R"(", "x": )" +
                std::to_string(x) + R"(, "y": )" + std::to_string(y) +
                R"(, "w": 90, "h": 70, "r": )" + std::to_string(i % 3 == 2 ? 9 : 0) + "}}";
  }
  return R"({"w": 400, "h": 320, "elements": [)" + elements + "]}";
}

// An image element in a 90 x 70 box at (x, y), seen through its whole box,
// slightly turned; `extra` adds members.
std::string imageAt(const std::string& src, int x, int y, const std::string& extra = "") {
  const std::string rect = R"("x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
                           R"(, "w": 90, "h": 70)";
  return R"({"image": {"src": ")" + src + "\", " + rect + R"(, "r": 4, "mask": {)" + rect + "}" +
         extra + "}}";
}

std::string pageWith(const std::vector<std::string>& elements) {
  std::string list;
  for (const std::string& element : elements) list += (list.empty() ? "" : ",") + element;
  return R"({"w": 400, "h": 320, "elements": [)" + list + "]}";
}

class FastPathsOnOff : public testing::Test {
 protected:
  void SetUp() override {
    test::JpegOptions photo;
    photo.width = 300;
    photo.height = 200;
    put("photo.jpg", test::jpegFile(photo, 1));
    // Cut, and ended by a marker: read from memory as from a file.
    Bytes cut = test::jpegFile(photo, 2);
    cut.resize(cut.size() * 7 / 10);
    put("bare-cut.jpg", cut);
    cut.insert(cut.end(), {0xFF, 0xD9});
    put("cut.jpg", cut);
    test::JpegOptions grey;
    grey.stored = JCS_GRAYSCALE;
    put("grey.jpg", test::jpegFile(grey, 3));
    test::JpegOptions cmyk;
    cmyk.stored = JCS_CMYK;
    put("cmyk.jpg", test::jpegFile(cmyk, 4));
    test::JpegOptions progressive;
    progressive.progressive = true;
    progressive.app1 =
        std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0",
                    32);  // orientation 6: turned by the loader
    put("turned.jpg", test::jpegFile(progressive, 5));
    test::PngOptions png;
    png.colourType = PNG_COLOR_TYPE_GRAY;
    png.bitDepth = 16;
    put("deep.png", test::pngFile(png, 6));
    png.bitDepth = 4;
    put("grey4.png", test::pngFile(png, 7));
    png.colourType = PNG_COLOR_TYPE_PALETTE;
    png.transparency = true;
    put("palette.png", test::pngFile(png, 8));
    png.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    png.bitDepth = 16;
    png.transparency = false;
    png.interlaced = true;
    put("rgba16.png", test::pngFile(png, 9));
    Bytes cutPng = test::pngFile(png, 10);
    cutPng.resize(cutPng.size() / 2);
    put("cut.png", cutPng);
    test::JpegOptions mirrored = photo;  // stretched while decoded, mirrored row by row
    mirrored.app1 =
        std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x02\0\0\0\0\0\0",
                    32);  // orientation 2
    put("mirrored.jpg", test::jpegFile(mirrored, 13));
    cv::Mat tile(60, 80, CV_8UC3);
    cv::randu(tile, 0, 256);
    ASSERT_TRUE(cv::imwrite(dir.file("tile.bmp"), tile));
    ASSERT_TRUE(cv::imwrite(dir.file("tile.tif"), tile));
  }
  void TearDown() override { setEveryFastPath(true, kByCores); }

  // More preparing threads than cores, so that elements are often prepared
  // long before their turn.
  static void setEveryFastPath(bool on, int threads = 3) {
    setDirectCodecs(on);
    setPreparingThreads(on ? threads : 0);
    setFittingWhileDecoding(on);
    cv::setUseOptimized(on);
  }

  void put(const std::string& name, const Bytes& bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    test::writeBytes(dir.file(name), bytes);
  }

  PageRun compose(bool fast, const std::string& page, const std::string& output,
                  const RunSettings& settings = RunSettings(), const std::string& folder = "")
      const {
    setEveryFastPath(fast);
    return composeAsSet(page, output, settings, folder);
  }

  PageRun composeAsSet(const std::string& page, const std::string& output,
                       const RunSettings& settings = RunSettings(),
                       const std::string& folder = "") const {
    const std::string path = dir.file(output);
    std::remove(path.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const PageResult result =
        composePage(test::parseJson(page), path, folder.empty() ? dir.path() : folder, settings);
    PageRun run;
    run.notes = testing::internal::GetCapturedStderr();
    run.console = testing::internal::GetCapturedStdout();
    run.status = result.status;
    run.error = result.error;
    run.output = test::readBytes(path);
    return run;
  }

  // The page composed both ways; returns the fast run.
  PageRun expectSameBothWays(const std::string& page, const std::string& output,
                             const RunSettings& settings = RunSettings(),
                             const std::string& folder = "") const {
    const PageRun fast = compose(true, page, output, settings, folder);
    EXPECT_EQ(fast, compose(false, page, output, settings, folder)) << page;
    return fast;
  }

  test::TempDir dir;
};

TEST_F(FastPathsOnOff, PageOfEveryPictureKindIsTheSame) {
  const PageRun run =
      expectSameBothWays(pageOf({"photo.jpg", "cut.jpg", "grey.jpg", "cmyk.jpg", "turned.jpg",
                                 "deep.png", "grey4.png", "palette.png", "rgba16.png"}),
                         "page.jpg");
  EXPECT_EQ(run.status, kStatusComposed) << run.error;
  EXPECT_FALSE(run.output.empty());
}

TEST_F(FastPathsOnOff, FailingPicturesFailTheSame) {
  const PageRun run = expectSameBothWays(pageOf({"photo.jpg", "cut.png", "grey.jpg"}), "page.jpg");
  EXPECT_EQ(run.status, kStatusElementFailed);
  EXPECT_NE(run.notes.find("libpng error:"), std::string::npos) << run.notes;
}

TEST_F(FastPathsOnOff, EveryOutputNameAndResolutionIsTheSame) {
  const std::string page = pageOf({"photo.jpg", "palette.png"});
  RunSettings resampled;
  resampled.outputDpi = 150;
  RunSettings denser;
  denser.workDpi = 200;
  denser.outputDpi = 72000;
  denser.resampleOutput = 0;
  for (const char* output : {"page.jpg", "page.JPEG", "page.jpe", "page.jpg~", "page.png"}) {
    for (const RunSettings& settings : {RunSettings(), resampled, denser}) {
      const PageRun run = expectSameBothWays(page, output, settings);
      EXPECT_EQ(run.status, kStatusComposed) << output << ": " << run.error;
    }
  }
}

// A proof's encoder keeps its colour at full resolution, which only the
// direct codec is asked for: the plain run keeps that one codec.
TEST_F(FastPathsOnOff, ProofsAreTheSame) {
  const std::string page =
      pageWith({R"({"background": {"src": "photo.jpg", "x": 0, "y": 0, "w": 400, "h": 320}})",
                imageAt("photo.jpg", 10, 10),
                R"({"image": {"src": "mirrored.jpg", "x": 110, "y": 10, "w": 90, "h": 70, )"
                R"("mask": {"x": 110, "y": 10, "w": 90, "h": 70}}})",
                R"({"decoration": {"src": "rgba16.png", "x": 250, "y": 200, "w": 90, "h": 90, "r": 20}})"});
  for (const int scale : {2, 4, 8}) {
    RunSettings proof;
    proof.proof = scale;
    const PageRun fast = compose(true, page, "proof.jpg", proof);
    setEveryFastPath(false);
    setDirectCodecs(true);
    EXPECT_EQ(fast, composeAsSet(page, "proof.jpg", proof)) << "1/" << scale;
    EXPECT_EQ(fast.status, kStatusComposed) << fast.error;
  }
}

TEST_F(FastPathsOnOff, PageTooWideForJpegFailsTheSame) {
  const cv::Mat canvas(1, 65501, CV_8UC3, cv::Scalar::all(255));
  std::string errors[2];
  for (const bool fast : {true, false}) {
    setEveryFastPath(fast);
    Bytes bytes;
    EXPECT_FALSE(encodePage(canvas, "page.jpg", RunSettings(), bytes, errors[fast]));
  }
  EXPECT_EQ(errors[true], errors[false]);
}

// A customer's interrupted upload decodes as its file does (the JPEG
// decoder's own tests hold it to the library's decode of the file; read
// from memory, the library would stop where the bytes stop): stretched while
// decoded and prepared ahead, it gives the page its whole decode gives,
// with libjpeg's note.
TEST_F(FastPathsOnOff, CutJpegsGiveThePageOfTheirWholeDecode) {
  test::JpegOptions progressive;
  progressive.progressive = true;
  const Bytes layered = test::jpegFile(progressive, 14);
  const std::size_t third = test::jpegScanData(layered, 3);
  ASSERT_NE(third, std::string::npos);
  put("layers-cut.jpg", Bytes(layered.begin(), layered.begin() + third + 30));
  Bytes headerOnly = test::jpegFile(test::JpegOptions(), 16);
  headerOnly.resize(test::jpegScanData(headerOnly, 1));
  put("header-cut.jpg", headerOnly);
  const std::string whole = R"("x": 0, "y": 0, "w": 400, "h": 320)";
  const std::string page =
      pageWith({R"({"background": {"src": "bare-cut.jpg", )" + whole + "}}",
                imageAt("bare-cut.jpg", 10, 10), imageAt("layers-cut.jpg", 110, 10),
                imageAt("header-cut.jpg", 210, 10), imageAt("photo.jpg", 10, 90)});
  const PageRun fast = compose(true, page, "page.jpg");
  setEveryFastPath(false);
  setDirectCodecs(true);
  EXPECT_EQ(fast, composeAsSet(page, "page.jpg"));
  EXPECT_EQ(fast.status, kStatusComposed) << fast.error;
  std::string notes;
  for (int i = 0; i < 4; ++i) notes += "Premature end of JPEG file\n";
  EXPECT_EQ(fast.notes, notes);
}

// Elements prepared ahead of their turn, on other threads, must write what
// they would have written in it, and nothing once an earlier one ended the run.
TEST_F(FastPathsOnOff, ElementsPreparedAheadKeepTheirTurn) {
  const std::string photo = imageAt("photo.jpg", 10, 10);
  const std::string whole = R"("x": 0, "y": 0, "w": 400, "h": 320)";
  const struct {
    const char* what;
    std::vector<std::string> elements;
    int status;
  } cases[] = {
      {"every kind, the library's pictures among them",
       {R"({"background": {"src": "cut.jpg", "alpha": 0.5, )" + whole + "}}",
        imageAt("mirrored.jpg", 110, 10, R"(, "alpha": 0.5)"), imageAt("tile.bmp", 210, 10),
        imageAt("turned.jpg", 10, 90), imageAt("photo.jpg", 110, 90, R"(, "img_r": 1)"),
        imageAt("tile.tif", 210, 90), imageAt("grey.jpg", 10, 170), imageAt("cmyk.jpg", 110, 170),
        R"({"text": {"text": "Words", "src": "palette.png", "x": 10, "y": 250, "w": 200, "h": 50}})",
        R"({"decoration": {"src": "rgba16.png", "x": 250, "y": 200, "w": 90, "h": 90, "r": 20}})"},
       kStatusComposed},
      {"unturned photos: through their box, a smaller window with an overlay, a hair's turn",
       {R"({"background": {"src": "photo.jpg", )" + whole + "}}",
        R"({"image": {"src": "photo.jpg", "x": 10, "y": 10, "w": 90, "h": 70, "r": 0, )"
        R"("mask": {"x": 10, "y": 10, "w": 90, "h": 70}}})",
        R"({"image": {"src": "mirrored.jpg", "x": 110, "y": 10, "w": 90, "h": 70, "r": 0, )"
        R"("mask": {"x": 120, "y": 15, "w": 60, "h": 50}, "border": {"src": "palette.png"}}})",
        R"({"image": {"src": "photo.jpg", "x": 210, "y": 10, "w": 91, "h": 69, "r": 0.007, )"
        R"("alpha": 0.6, "mask": {"x": 205, "y": 5, "w": 100, "h": 80}}})",
        R"({"image": {"src": "rgba16.png", "x": 10, "y": 90, "w": 90, "h": 70, )"
        R"("mask": {"x": 10, "y": 90, "w": 90, "h": 70, "src": "tile.bmp"}}})"},
       kStatusComposed},
      {"a background cut by its window, and one beside the page",
       {R"({"background": {"src": "photo.jpg", "mask": {"x": 40, "y": 30, "w": 200, "h": 100}, )" +
            whole + "}}",
        R"({"background": {"src": "mirrored.jpg", "x": 300, "y": 250, "w": 200, "h": 100}})",
        photo},
       kStatusComposed},
      {"a failed background, its later kind still run",
       {photo, R"({"background": {"src": "missing.jpg", )" + whole +
            R"(}, "image": {"src": "photo.jpg", "x": 5, "y": 5, "w": 90, "h": 70, "mask": {}}})",
        photo},
       kStatusElementFailed},
      {"a failing element ends the run",
       {photo, imageAt("cut.jpg", 110, 10), imageAt("missing.jpg", 210, 10), photo,
        imageAt("tile.bmp", 10, 90), photo},
       kStatusElementFailed},
      {"a failing library picture ends the run",
       {photo, imageAt("cut.png", 110, 10), photo, photo}, kStatusElementFailed},
      {"a job error in a later element",
       {photo, photo, R"({"image": {"src": "photo.jpg", "x": "wide"}})", photo},
       kStatusJobInvalid},
      {"an element that is no object", {photo, photo, "5", photo}, kStatusJobInvalid},
  };
  for (const auto& c : cases) {
    const PageRun run = expectSameBothWays(pageWith(c.elements), "page.jpg");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.error;
  }
}

// The failure rule in plain words: after the failing element nothing more.
TEST_F(FastPathsOnOff, NothingIsWrittenAfterTheFailingElement) {
  const std::string photo = imageAt("photo.jpg", 10, 10);
  const PageRun run = compose(true, pageWith({photo, imageAt("missing.jpg", 110, 10), photo, photo}),
                              "page.jpg");
  EXPECT_EQ(run.status, kStatusElementFailed);
  EXPECT_EQ(run.console, dir.path() + "/photo.jpg\n" + dir.path() + "/missing.jpg\n" +
                             logtext::kLoadFailed + "\n");
  EXPECT_TRUE(run.output.empty());
}

// A kind that fails fails its element once the element's later kinds have
// run with their lines: the page is not saved without its background.
TEST_F(FastPathsOnOff, AFailedKindFailsItsElementAfterTheLaterKinds) {
  const std::string element =
      R"({"image": {"src": "photo.jpg", "x": 5, "y": 5, "w": 90, "h": 70}, )"
      R"("background": {"src": "missing.jpg", "x": 0, "y": 0, "w": 400, "h": 320}})";
  const PageRun run = expectSameBothWays(pageWith({element}), "page.jpg");
  EXPECT_EQ(run.status, kStatusElementFailed);
  EXPECT_EQ(run.console, dir.path() + "/missing.jpg\n" + logtext::kLoadFailed + "\n" +
                             dir.path() + "/photo.jpg\n");
  EXPECT_TRUE(run.output.empty());
}

TEST_F(FastPathsOnOff, BenchmarkPageAtSmallScale) {
  test::TempDir workload;
  ASSERT_TRUE(bench::writeWorkload(workload.path(), 0.1));
  Json::Value job = test::parseJson(test::readBytes(workload.file("page.json")));
  RunSettings settings;
  readRootValues(job, settings);
  const PageRun run = expectSameBothWays(Json::writeString(Json::StreamWriterBuilder(), job["desc_file"]),
                                         "bench.jpg", settings, workload.path());
  EXPECT_EQ(run.status, kStatusComposed) << run.error;
  EXPECT_EQ(std::count(run.console.begin(), run.console.end(), '\n'), 13) << run.console;
}

}  // namespace
}  // namespace montaja
