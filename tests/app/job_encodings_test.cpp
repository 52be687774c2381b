// Jobs as Windows editors save them: a UTF-8 byte-order mark is read as if
// it were absent, composing and checking; UTF-16 text is refused with one
// line that says what to do and the status of a job that cannot be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>

#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

constexpr char kJob[] =
    R"({"desc_file": {"w": 40, "h": 30, "elements": [{"image": {"src": "p.png", "x": 2, "y": 2, )"
    R"("w": 20, "h": 10, "mask": {"x": 2, "y": 2, "w": 20, "h": 10}}}]}})";

TEST(JobEncodings, AMarkedJobIsTheJobWithoutItsMark) {
  test::TempDir dir;
  test::writeImage(dir.file("p.png"), cv::Mat(6, 9, CV_8UC3, cv::Scalar(40, 120, 200)));
  test::writeBytes(dir.file("plain.json"), std::string(kJob));
  test::writeBytes(dir.file("marked.json"), "\xEF\xBB\xBF" + std::string(kJob));
  const auto plain = test::runMontaja({dir.file("plain.json"), dir.file("plain.jpg")});
  const auto marked = test::runMontaja({dir.file("marked.json"), dir.file("marked.jpg")});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(marked.out, plain.out);
  EXPECT_EQ(marked.err, "");
  EXPECT_EQ(test::readBytes(dir.file("marked.jpg")), test::readBytes(dir.file("plain.jpg")));
  // The same findings as the job without the mark, named by its own file.
  const auto checked = test::runMontaja({"--check", dir.file("marked.json"), dir.file("out.jpg")});
  const auto checkedPlain =
      test::runMontaja({"--check", dir.file("plain.json"), dir.file("out.jpg")});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("warning: "), std::string::npos);
  EXPECT_EQ(checked.out, checkedPlain.out);
}

// The job's ASCII text as UTF-16, two bytes a character.
std::string utf16(const std::string& text, bool bigEndian, bool marked) {
  std::string bytes = marked ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char c : text) {
    bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
  }
  return bytes;
}

TEST(JobEncodings, Utf16JobsAreRefusedWithWhatToDo) {
  const struct {
    const char* name;
    bool bigEndian, marked;
  } cases[] = {
      {"little-endian, marked", false, true},
      {"big-endian, marked", true, true},
      {"little-endian", false, false},
      {"big-endian", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string job = dir.file("job.json");
    test::writeBytes(job, utf16(kJob, c.bigEndian, c.marked));
    const std::string why = ": the job file is UTF-16 text; save it as UTF-8\n";
    const auto composed = test::runMontaja({job, dir.file("page.jpg")});
    EXPECT_EQ(composed.status, 255);
    EXPECT_EQ(composed.out, "");
    EXPECT_EQ(composed.err, "montaja: " + job + why);
    EXPECT_FALSE(fs::exists(dir.file("page.jpg")));
    const auto checked = test::runMontaja({"--check", job});
    EXPECT_EQ(checked.status, 255);
    EXPECT_EQ(checked.out, job + ": error" + why);
    EXPECT_EQ(checked.err, "");
  }
}

}  // namespace
}  // namespace montaja
