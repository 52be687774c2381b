// MONTAJA_CONSOLE=utf-8: the same console lines as UTF-8 text, which a
// pipeline reading UTF-8 always takes; without it, the bytes of old.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

#include "compose/base/log_line.h"
#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

// A fixed message's code page 936 bytes as UTF-8, by the C library.
std::string utf8Of(const std::string& gbk) {
  iconv_t convert = iconv_open("UTF-8", "GBK");
  std::string in = gbk, out(4 * gbk.size(), '\0');
  char* from = &in[0];
  char* to = &out[0];
  std::size_t left = in.size(), room = out.size();
  const std::size_t done = iconv(convert, &from, &left, &to, &room);
  iconv_close(convert);
  EXPECT_NE(done, static_cast<std::size_t>(-1));
  out.resize(out.size() - room);
  return out;
}

test::RunResult runWithConsole(const char* console, const std::vector<std::string>& arguments) {
  if (console) setenv("MONTAJA_CONSOLE", console, 1);
  const test::RunResult run = test::runMontaja(arguments);
  unsetenv("MONTAJA_CONSOLE");
  return run;
}

// Every fixed message, in a folder named in code page 936, which a UTF-8
// console shows as \xHH; the job's UTF-8 is kept.
TEST(Utf8Console, EveryLineIsUtf8Text) {
  test::TempDir dir;
  const std::string folder = dir.file("\xBA\xA3");  // code page 936 bytes
  fs::create_directory(folder);
  test::writeImage(folder + "/grey.png", cv::Mat(6, 9, CV_8UC1, cv::Scalar(90)));
  test::writeImage(folder + "/grey.jpg", cv::Mat(6, 9, CV_8UC1, cv::Scalar(90)));
  test::writeImage(folder + "/deep.png", cv::Mat(6, 9, CV_16UC3, cv::Scalar(9000, 30000, 60000)));
  test::writeImage(folder + "/\xE6\xB5\xB7.png", cv::Mat(6, 9, CV_8UC3, cv::Scalar(1, 2, 3)));
  const char* const sources[] = {"grey.png", "grey.jpg", "deep.png", "\xE6\xB5\xB7.png",
                                 "missing.png"};
  std::string elements;
  for (const char* source : sources) {
    elements += std::string(elements.empty() ? "" : ", ") + R"({"decoration": {"src": ")" + source +
                R"(", "x": 1, "y": 1, "w": 8, "h": 5, "alpha": )" +
                (std::string(source) == "\xE6\xB5\xB7.png" ? "0.5" : "1") + "}}";
  }
  test::writeBytes(folder + "/job.json",
                   R"({"desc_file": {"w": 40, "h": 30, "elements": [)" + elements + "]}}");
  const std::vector<std::string> arguments = {folder + "/job.json", dir.file("page.jpg")};
  const test::RunResult old = runWithConsole(nullptr, arguments);
  const test::RunResult utf8 = runWithConsole("utf-8", arguments);
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(utf8.status, 1);

  // Each line as the old console writes it: a picture's name in the folder,
  // or a fixed message (or number) in code page 936.
  const std::string shownFolder = dir.file("\\xBA\\xA3");
  const std::vector<std::pair<std::string, bool>> lines = {
      {"/grey.png", true},         {logtext::kGreyPng, false},
      {"/grey.jpg", true},         {logtext::kSingleChannel, false},
      {"/deep.png", true},         {logtext::kDepthTo8Bit, false},
      {"/\xE6\xB5\xB7.png", true},  {logtext::kOpacity, false},
      {"0.500000", false},         {"/missing.png", true},
      {logtext::kLoadFailed, false},
  };
  std::string oldOut, utf8Out;
  for (const auto& [line, inFolder] : lines) {
    oldOut += (inFolder ? folder : "") + line + "\n";
    utf8Out += (inFolder ? shownFolder + line : utf8Of(line)) + "\n";
  }
  EXPECT_EQ(old.out, oldOut);
  EXPECT_EQ(utf8.out, utf8Out);
  // Standard error's lines, the picture's refusal and the job's failure,
  // with the folder's bytes as hex.
  std::string utf8Err = old.err;
  for (auto at = utf8Err.find(folder); at != std::string::npos; at = utf8Err.find(folder)) {
    utf8Err.replace(at, folder.size(), shownFolder);
  }
  EXPECT_EQ(utf8Err.find("\xBA"), std::string::npos);
  EXPECT_EQ(old.err.find(folder + "/missing.png: "), 9u) << old.err;
  EXPECT_EQ(utf8.err, utf8Err);

  // --check's lines: the same rule.
  const test::RunResult checked = runWithConsole("UTF-8", {"--check", folder + "/job.json"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("desc_file.elements[4].decoration.src: error: " + shownFolder +
                             "/missing.png: "),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.out.find("\xBA"), std::string::npos);
}

TEST(Utf8Console, OtherValuesAreAUsageError) {
  test::TempDir dir;
  test::writeBytes(dir.file("job.json"), std::string(R"({"desc_file": {"w": 40, "h": 30}})"));
  for (const char* value : {"utf8", "gbk", "1"}) {
    SCOPED_TRACE(value);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{dir.file("job.json"), dir.file("page.jpg")},
          {"--check", dir.file("job.json")}}) {
      const test::RunResult run = runWithConsole(value, arguments);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string("montaja: MONTAJA_CONSOLE=") + value +
                             ": takes utf-8 or UTF-8 (console lines in UTF-8), or empty (code "
                             "page 936, as without it)\n");
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("page.jpg")));
}

}  // namespace
}  // namespace montaja
