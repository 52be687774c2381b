// Proofs at 1/2, 1/4 and 1/8 of a page: the page itself reduced by area
// averaging, within a bound on the difference (PSNR), at the size and
// density the scale gives; with the page's console lines and status, also
// where the page fails.

#include <gtest/gtest.h>

#include <json/writer.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "bench/page/workload.h"
#include "compose/base/exit_status.h"
#include "compose/intake/run_settings.h"
#include "compose/page/compose_page.h"
#include "compose/page/proof.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

struct Composed {
  PageResult result;
  std::string console, notes;
  cv::Mat page;
  std::string bytes;
};

Composed compose(const Json::Value& job, const std::string& folder, const std::string& output,
            RunSettings settings) {
  Json::Value root = job;
  readRootValues(root, settings);
  Composed run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.result = composePage(root["desc_file"], output, folder, settings);
  run.notes = testing::internal::GetCapturedStderr();
  run.console = testing::internal::GetCapturedStdout();
  run.page = cv::imread(output);
  run.bytes = test::readBytes(output);
  return run;
}

RunSettings withProof(RunSettings settings, int proof) {
  settings.proof = proof;
  return settings;
}

// The example page, and the benchmark's generated page (every element kind,
// turned photos, marks and a barcode strip) at a fifth of its size; at the
// page's resolution and resampled to a lower one.
TEST(Proof, IsThePageReducedWithItsLinesAtEveryScale) {
  test::TempDir generated, out;
  ASSERT_TRUE(bench::writeWorkload(generated.path(), 0.2));
  RunSettings resampled;
  resampled.outputDpi = 200;
  const struct {
    const char* name;
    std::string folder;
    RunSettings settings;
  } pages[] = {
      {"example", MONTAJA_EXAMPLES, RunSettings()},
      {"generated", generated.path(), RunSettings()},
      {"generated, resampled", generated.path(), resampled},
  };
  for (const auto& page : pages) {
    const Json::Value job = test::parseJson(test::readBytes(page.folder + "/page.json"));
    const Composed full = compose(job, page.folder, out.file("page.jpg"), page.settings);
    ASSERT_EQ(full.result.status, kStatusComposed) << page.name << ": " << full.result.error;
    for (const int scale : {2, 4, 8}) {
      SCOPED_TRACE(std::string(page.name) + ", 1/" + std::to_string(scale));
      const Composed proof = compose(job, page.folder, out.file("proof.jpg"), withProof(page.settings, scale));
      ASSERT_EQ(proof.result.status, kStatusComposed) << proof.result.error;
      EXPECT_EQ(proof.console, full.console);
      EXPECT_EQ(proof.notes, full.notes);
      const cv::Size size(proofLength(full.page.cols, scale), proofLength(full.page.rows, scale));
      ASSERT_EQ(proof.page.size(), size);
      cv::Mat reduced;
      cv::resize(full.page, reduced, size, 0, 0, cv::INTER_AREA);
      // Quality 85 alone leaves about 32 dB on the generated page's sharp
      // edges; a length left unscaled or an element lost falls far below.
      EXPECT_GE(cv::PSNR(reduced, proof.page), 27.0);
      const int density = proofLength(page.settings.outputDpi, scale);
      EXPECT_EQ(proof.bytes.substr(13, 5), std::string({1, static_cast<char>(density >> 8),
                                                        static_cast<char>(density & 0xFF),
                                                        static_cast<char>(density >> 8),
                                                        static_cast<char>(density & 0xFF)}));
    }
  }
}

// A job that fails as a page fails alike as a proof, before or after
// anything is drawn, and an existing output stays.
TEST(Proof, FailsWhereThePageFails) {
  test::TempDir dir;
  test::writeImage(dir.file("p.png"), cv::Mat(20, 30, CV_8UC3, cv::Scalar(10, 200, 30)));
  const struct {
    const char* elements;
    int status;
  } cases[] = {
      {R"([{"image": {"src": "missing.png", "w": 9, "h": 9}}])", kStatusElementFailed},
      {R"([{"background": {"src": "missing.png"}, "image": {"src": "p.png"}}])",
       kStatusElementFailed},
      {R"([{"image": {"src": "p.png", "x": "wide"}}])", kStatusJobInvalid},
      // Lengths out of the page's range, which halving would bring into it.
      {R"([{"image": {"src": "p.png", "x": 3e9, "w": 9, "h": 9}}])", kStatusJobInvalid},
      {R"([{"image": {"src": "p.png", "w": 3e9, "h": 9}}])", kStatusJobInvalid},
      {R"([{"background": {"src": "p.png", "y": -2147483648.7}}])", kStatusJobInvalid},
      {R"([{"decoration": {"src": "p.png", "h": 2147483647.5}}])", kStatusJobInvalid},
      {R"([{"image": {"src": "p.png", "w": 9, "h": 9, "mask": {"x": 4e9}}}])", kStatusJobInvalid},
      {R"([{"text": {"text": "a"}}])", kStatusElementFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    const Json::Value job = test::parseJson(std::string(R"({"desc_file": {"w": 90, "h": 60, "elements": )") +
                                            c.elements + "}}");
    test::writeBytes(dir.file("proof.jpg"), "old");
    const Composed page = compose(job, dir.path(), dir.file("page.jpg"), RunSettings());
    for (const int scale : {2, 4, 8}) {
      const Composed proof = compose(job, dir.path(), dir.file("proof.jpg"), withProof(RunSettings(), scale));
      EXPECT_EQ(proof.result.status, c.status);
      EXPECT_EQ(proof.result.status, page.result.status);
      EXPECT_EQ(proof.result.error, page.result.error);
      EXPECT_EQ(proof.console, page.console);
      EXPECT_EQ(proof.notes, page.notes);
      EXPECT_EQ(proof.bytes, "old");
    }
  }
  // A page too large for the print is refused as a proof too.
  const Json::Value vast = test::parseJson(R"({"desc_file": {"w": 70000, "h": 10}})");
  EXPECT_EQ(compose(vast, dir.path(), dir.file("proof.jpg"), withProof(RunSettings(), 8)).result.status,
            kStatusJobInvalid);
}

}  // namespace
}  // namespace montaja
