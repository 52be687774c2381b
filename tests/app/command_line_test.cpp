// montaja's conventions as a command-line tool: --help and --version on
// standard output with status 0, the colour switch's values, and a job
// file named like an option.

#include <gtest/gtest.h>
#include <json/version.h>
#include <lcms2.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <opencv2/core/version.hpp>
#include <sstream>

// jpeglib.h needs the FILE and size_t it names declared first.
#include <jpeglib.h>

#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = R"({"desc_file": {"w": 40, "h": 30}})";

TEST(CommandLine, HelpPrintsTheUsageOnStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const test::RunResult run = test::runMontaja({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: montaja [--proof=N] JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]\n", 0),
              0u)
        << run.out;
    for (const char* named : {"--version", "MONTAJA_COLOR_MANAGED", "Exit status", "--strict",
                              "--warnings-as-errors", "MONTAJA_STRICT", "4 --strict found errors",
                              "WHERE: warning:"}) {
      EXPECT_NE(run.out.find(named), std::string::npos) << named;
    }
  }
  // Too few arguments: the usage line, on standard error, status 2.
  const test::RunResult run = test::runMontaja({"job.json"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "montaja: usage: montaja [--proof=N] JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]\n");
}

std::string dotted(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Each library's line against the version the library itself states.
TEST(CommandLine, VersionNamesTheBuildAndTheLinkedLibraries) {
  const test::RunResult run = test::runMontaja({"--version"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::string first, build;
  std::getline(lines, first);
  std::getline(lines, build);
  EXPECT_EQ(first, "montaja " MONTAJA_VERSION);
  std::map<std::string, std::string> versions;
  for (std::string name, version; lines >> name >> version;) versions[name] = version;
  const int turbo = LIBJPEG_TURBO_VERSION_NUMBER;
  EXPECT_EQ(versions["libjpeg-turbo"], dotted(turbo / 1000000, turbo / 1000 % 1000, turbo % 1000));
  EXPECT_EQ(versions["libpng"], PNG_LIBPNG_VER_STRING);
  EXPECT_EQ(versions["OpenCV"], CV_VERSION);
  EXPECT_EQ(versions["jsoncpp"],
            dotted(JSONCPP_VERSION_MAJOR, JSONCPP_VERSION_MINOR, JSONCPP_VERSION_PATCH));
  int major = 0, minor = 0, patch = 0;
  ASSERT_GE(std::sscanf(versions["lcms2"].c_str(), "%d.%d.%d", &major, &minor, &patch), 2)
      << versions["lcms2"];
  EXPECT_EQ(major * 1000 + minor * 10 + patch, LCMS_VERSION);
  EXPECT_EQ(versions.size(), 5u) << run.out;
  // The identity the build carries in its codecs module too.
  const std::string prefix = "build ";
  ASSERT_EQ(build.rfind(prefix, 0), 0u) << build;
  const std::string identity = build.substr(prefix.size(), build.find(',') - prefix.size());
  EXPECT_EQ(identity.size(), 32u) << build;
  const fs::path module = fs::path(std::getenv("MONTAJA_BINARY")).parent_path() / "montaja-codecs.so";
  EXPECT_NE(test::readBytes(module.string()).find(identity), std::string::npos) << identity;
}

// 1 and true colour-manage (the page declares sRGB), 0, false and the empty
// value do not; any other value is refused before the job is read.
TEST(CommandLine, ColourSwitchValues) {
  test::TempDir dir;
  test::writeBytes(dir.file("job.json"), kPage);
  const struct {
    const char* value;
    int status;
    bool declared;
  } cases[] = {
      {"1", 0, true},      {"true", 0, true}, {"0", 0, false},
      {"false", 0, false}, {"", 0, false},    {"yes", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MONTAJA_COLOR_MANAGED=") + c.value);
    fs::remove(dir.file("page.jpg"));
    setenv("MONTAJA_COLOR_MANAGED", c.value, 1);
    const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")});
    unsetenv("MONTAJA_COLOR_MANAGED");
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(test::readBytes(dir.file("page.jpg")).find("ICC_PROFILE") != std::string::npos,
                c.declared);
    } else {
      EXPECT_EQ(run.err, std::string("montaja: MONTAJA_COLOR_MANAGED=") + c.value +
                             ": takes 1 or true (colour management on for jobs without "
                             "\"colorManaged\"), 0 or false (off)\n");
      EXPECT_FALSE(fs::exists(dir.file("page.jpg")));
    }
  }
}

// A job file named like an option, or like none montaja takes, is a job
// when given with its folder.
TEST(CommandLine, JobNamedLikeAnOption) {
  test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const char* name : {"--help", "-h", "--version", "--strict", "--quiet"}) {
    SCOPED_TRACE(name);
    test::writeBytes(dir.file(name), kPage);
    const test::RunResult run = test::runMontaja({std::string("./") + name, "page.jpg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::remove(dir.file("page.jpg")));
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace montaja
