// Pages composed and saved with the direct codecs and with the library's
// own: the same output bytes, console lines, notes and status, for pictures
// of every kind the direct decoders take, damaged ones, and every output
// name. The one difference left is the mended JPEG whose data ends before
// its first row: it fails to load.

#include "compose/imaging/direct_codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/imaging/log_line.h"
#include "compose/page/compose_page.h"
#include "compose/page/exit_status.h"
#include "compose/page/save_page.h"
#include "tests/support/codec_samples.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

// One composed page's observable outcome: composePage's status and error, stdout as console,
// stderr as notes, and the saved file's bytes.
struct PageRun {
  int status = 0;
  std::string error, console, notes, output;
};

// All five must match for two runs to count as the same.
bool operator==(const PageRun& a, const PageRun& b) {
  return a.status == b.status && a.error == b.error && a.console == b.console &&
         a.notes == b.notes && a.output == b.output;
}

// Printed by gtest when two runs differ; the output appears only as its size, not its bytes.
std::ostream& operator<<(std::ostream& out, const PageRun& run) {
  return out << "status " << run.status << " (" << run.error << "), console:\n"
             << run.console << "notes:\n"
             << run.notes << "output " << run.output.size() << " bytes";
}

// One picture per image element, each in its own box; some turned.
std::string pageOf(const std::vector<std::string>& pictures) {
  std::string elements;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // Four 90 x 70 boxes per row, 95 apart across and 75 down, leave 5-pixel gaps, and every third
    // picture (index 2, 5, 8) is turned by 9. Nine pictures end at x 385 and y 230, inside the 400
    // x 320 page.
    const int x = 10 + static_cast<int>(i % 4) * 95, y = 10 + static_cast<int>(i / 4) * 75;
    elements += std::string(i ? "," : "") + R"({"image": {"src": ")" + pictures[i] + R"(", "x": )" +
                std::to_string(x) + R"(, "y": )" + std::to_string(y) +
                R"(, "w": 90, "h": 70, "r": )" + std::to_string(i % 3 == 2 ? 9 : 0) + "}}";
  }
  return R"({"w": 400, "h": 320, "elements": [)" + elements + "]}";
}

class DirectCodecs : public testing::Test {
 protected:
  void SetUp() override {
    test::JpegOptions photo;
    photo.width = 300;
    photo.height = 200;
    put("photo.jpg", test::jpegFile(photo, 1));
    Bytes cut = test::jpegFile(photo, 2);
    // Kept at 70% of its bytes, so the JPEG ends partway through its data.
    cut.resize(cut.size() * 7 / 10);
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
    // Half the bytes; a later test expects libpng to report an error for this one.
    cutPng.resize(cutPng.size() / 2);
    put("cut.png", cutPng);
  }
  // Each test switches the process-wide codec choice, so direct codecs are put back on after every
  // test.
  void TearDown() override { setDirectCodecs(true); }

  void put(const std::string& name, const Bytes& bytes) {
    // A fatal assertion here returns only from put, and the test carries on without the file.
    ASSERT_FALSE(bytes.empty()) << name;
    test::writeBytes(dir.file(name), bytes);
  }

  PageRun compose(bool direct, const std::string& page, const std::string& output,
                  const RunSettings& settings = RunSettings()) const {
    setDirectCodecs(direct);
    const std::string path = dir.file(output);
    // The codec choice is global and is set just before the run. The old output is removed so that
    // a run saving nothing cannot read back an earlier run's file.
    std::remove(path.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Console lines go to stdout and notes to stderr; both are captured around the whole run and
    // kept apart.
    const PageResult result = composePage(test::parseJson(page), path, dir.path(), settings);
    PageRun run;
    run.notes = testing::internal::GetCapturedStderr();
    run.console = testing::internal::GetCapturedStdout();
    run.status = result.status;
    run.error = result.error;
    run.output = test::readBytes(path);
    return run;
  }

  // The page composed both ways; returns the direct run.
  PageRun expectSameBothWays(const std::string& page, const std::string& output,
                             const RunSettings& settings = RunSettings()) const {
    const PageRun direct = compose(true, page, output, settings);
    // Direct runs first, then the library's, each into the same output name.
    EXPECT_EQ(direct, compose(false, page, output, settings)) << page;
    return direct;
  }

  test::TempDir dir;
};

TEST_F(DirectCodecs, PageOfEveryPictureKindIsTheSame) {
  const PageRun run =
      expectSameBothWays(pageOf({"photo.jpg", "cut.jpg", "grey.jpg", "cmyk.jpg", "turned.jpg",
                                 "deep.png", "grey4.png", "palette.png", "rgba16.png"}),
                         "page.jpg");
  EXPECT_EQ(run.status, kStatusComposed) << run.error;
  EXPECT_FALSE(run.output.empty());
}

TEST_F(DirectCodecs, FailingPicturesFailTheSame) {
  const PageRun run = expectSameBothWays(pageOf({"photo.jpg", "cut.png", "grey.jpg"}), "page.jpg");
  EXPECT_EQ(run.status, kStatusElementFailed);
  EXPECT_NE(run.notes.find("libpng error:"), std::string::npos) << run.notes;
}

TEST_F(DirectCodecs, EveryOutputNameAndResolutionIsTheSame) {
  const std::string page = pageOf({"photo.jpg", "palette.png"});
  RunSettings resampled;
  resampled.outputDpi = 150;
  RunSettings denser;
  denser.workDpi = 200;
  denser.outputDpi = 72000;
  denser.resampleOutput = 0;
  // Mixed-case and trailing-character names are included. Each is tried at default settings,
  // resampled to 150 dpi, and unresampled at a 72000 output dpi.
  for (const char* output : {"page.jpg", "page.JPEG", "page.jpe", "page.jpg~", "page.png"}) {
    for (const RunSettings& settings : {RunSettings(), resampled, denser}) {
      const PageRun run = expectSameBothWays(page, output, settings);
      EXPECT_EQ(run.status, kStatusComposed) << output << ": " << run.error;
    }
  }
}

TEST_F(DirectCodecs, PageTooWideForJpegFailsTheSame) {
  const cv::Mat canvas(1, 65501, CV_8UC3, cv::Scalar::all(255));
  std::string errors[2];
  for (const bool direct : {true, false}) {
    setDirectCodecs(direct);
    Bytes bytes;
    // errors is indexed by the bool, so errors[true] holds the direct codec's message.
    EXPECT_FALSE(encodePage(canvas, "page.jpg", RunSettings(), bytes, errors[direct]));
  }
  EXPECT_EQ(errors[true], errors[false]);
}

// The library would draw rows it never decoded (zeros, or an earlier
// picture's leftovers); the direct decoder refuses the picture.
TEST_F(DirectCodecs, JpegEndingBeforeItsFirstRowFailsToLoad) {
  Bytes file = test::jpegFile(test::JpegOptions(), 12);
  // Offset of the JPEG start-of-scan marker.
  const std::size_t scan = test::jpegMarker(file, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  // Keeps the two marker bytes and the scan header, whose big-endian 16-bit length at scan + 2
  // counts its own two bytes. It then keeps 4 bytes of scan data, too little to decode any
  // complete row.
  file.resize(scan + 2 + (file[scan + 2] << 8 | file[scan + 3]) + 4);
  put("early.jpg", file);
  const std::string page = pageOf({"photo.jpg", "early.jpg"});
  const PageRun direct = compose(true, page, "page.jpg");
  EXPECT_EQ(direct.status, kStatusElementFailed);
  // The direct run prints each path as it loads it, then the failure line, and stops at the
  // failing picture.
  EXPECT_EQ(direct.console, dir.path() + "/photo.jpg\n" + dir.path() + "/early.jpg\n" +
                                logtext::kLoadFailed + "\n");
  // The library's decoder accepts the same file, so here the two runs part ways.
  EXPECT_EQ(compose(false, page, "page.jpg").status, kStatusComposed);
}

}  // namespace
}  // namespace montaja
