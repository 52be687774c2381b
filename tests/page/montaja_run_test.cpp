// The montaja executable as a pipeline sees it: exit status, the first words
// on standard error, and an existing output left byte for byte as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

// Written to the output path before every run, then read back to show that a failed run left an
// existing output exactly as it was.
constexpr const char* kOldOutput = "old output bytes";

// One failing invocation: the job text to write, the arguments, the exit status it must end with
// and the prefix its standard error must start with.
struct BadInput {
  const char* name;
  const char* job;                 // job file text; nullptr: no job file written
  std::vector<std::string> args;   // "{job}", "{out}" and "{dir}" are replaced
  int status;
  const char* message;             // expected start of standard error
};

// Each search restarts at the front of the text, so every occurrence is replaced; "{dir}/page.xyz"
// becomes the temporary folder's path followed by "/page.xyz".
std::string expand(std::string text, const test::TempDir& dir) {
  const std::pair<const char*, std::string> names[] = {
      {"{job}", dir.file("job.json")}, {"{out}", dir.file("page.jpg")}, {"{dir}", dir.path()}};
  for (const auto& [name, value] : names) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string(name).size(), value);
    }
  }
  return text;
}

// The smallest job that composes: a 40 x 30 page description and nothing else.
const char* const kPage = R"({"desc_file": {"w": 40, "h": 30}})";

// Usage, argument, extension and resolution errors end with status 2, job file problems with 255,
// and an output folder that is missing or cannot be written with 3, with /proc used as a folder
// that refuses new files.
const BadInput kBadInputs[] = {
    {"no arguments", kPage, {}, 2, "montaja: usage:"},
    {"one argument", kPage, {"{job}"}, 2, "montaja: usage:"},
    {"missing job file", nullptr, {"{job}", "{out}"}, 255, "montaja: "},
    {"directory as job", nullptr, {"{dir}", "{out}"}, 255, "montaja: "},
    {"empty job file", "", {"{job}", "{out}"}, 255, "montaja: "},
    {"invalid JSON", "{\"desc_file\": ", {"{job}", "{out}"}, 255, "montaja: "},
    {"array root", "[1, 2]", {"{job}", "{out}"}, 255, "montaja: "},
    {"missing desc_file", "{}", {"{job}", "{out}"}, 255, "montaja: desc_file: page size 0 x 0"},
    {"string desc_file", R"({"desc_file": "page.json"})", {"{job}", "{out}"}, 255,
     "montaja: desc_file: expected an object"},
    {"string width", R"({"desc_file": {"w": "40", "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: desc_file.w: expected a number"},
    {"barcode number", R"({"barcode": 5, "desc_file": {"w": 40, "h": 30}})", {"{job}", "{out}"},
     255, "montaja: "},
    {"unknown extension", kPage, {"{job}", "{dir}/page.xyz"}, 2, "montaja: "},
    {"no extension", kPage, {"{job}", "{dir}/page"}, 2, "montaja: "},
    {"missing output folder", kPage, {"{job}", "{dir}/missing/page.jpg"}, 3, "montaja: "},
    {"unwritable output folder", kPage, {"{job}", "/proc/montaja-page.jpg"}, 3, "montaja: "},
    {"resolution 0", kPage, {"{job}", "{out}", "0"}, 2, "montaja: resolutions"},
    {"resolution -300", kPage, {"{job}", "{out}", "300", "-300"}, 2, "montaja: resolutions"},
    {"resolution abc", kPage, {"{job}", "{out}", "abc"}, 2, "montaja: resolutions"},
};

TEST(MontajaRun, BadInputsFailClearlyAndLeaveTheOutput) {
  for (const BadInput& row : kBadInputs) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    if (row.job != nullptr) test::writeBytes(dir.file("job.json"), std::string(row.job));
    test::writeBytes(dir.file("page.jpg"), std::string(kOldOutput));
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(expand(a, dir));
    const test::RunResult run = test::runMontaja(args);
    EXPECT_EQ(run.status, row.status) << run.err;
    // rfind from position 0 can only match at the start, so it returns 0 exactly when the message
    // is a prefix of standard error.
    EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
    // The first newline must be the last character, so the error is a single line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test::readBytes(dir.file("page.jpg")), kOldOutput);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".montaja-", 0), std::string::npos);
    }
  }
}

TEST(MontajaRun, ComposesAWhitePageAndDeclaresTheOutputResolution) {
  test::TempDir dir;
  // A comment line before the object and text after it must still give a successful run.
  test::writeBytes(dir.file("job.json"), std::string("// page\n") + kPage + " trailing text");
  test::writeBytes(dir.file("page.jpg"), std::string(kOldOutput));
  const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg"), "300",
                                                "150", "1", "7", "extra"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string bytes = test::readBytes(dir.file("page.jpg"));
  // Bytes 13 to 17 of the JFIF header hold the density unit, 1 for dots per inch, then both
  // densities as 0x0096 = 150, the second resolution argument.
  EXPECT_EQ(bytes.substr(13, 5), std::string("\x01\x00\x96\x00\x96", 5));
  const cv::Mat page = cv::imread(dir.file("page.jpg"));
  // 40 x 30 scaled by 150 / 300 gives 20 x 15.
  EXPECT_EQ(page.size(), cv::Size(20, 15));
}

}  // namespace
}  // namespace montaja
