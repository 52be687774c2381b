/*
 * Checks how run settings are filled: command-line numbers read leniently with atoi or strictly
 * with a returned usage problem, the job folder cut from the job path by the platform's
 * separators, root job lengths converted from millimetres to pixels, and colour management decided
 * by the job key over an environment value. Every case starts from a fresh RunSettings, whose
 * defaults are 300, 300 and 1, so the expected numbers show which fields a call changed.
 */
#include "compose/intake/run_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "compose/intake/job_values.h"
#include "compose/intake/strict_arguments.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

TEST(CommandLine, PositionsThreeToSixFollowAtoi) {
  struct Case {
    std::vector<const char*> extra;
    int workDpi, outputDpi, resample;
  } cases[] = {
      {{}, 300, 300, 1},
      {{"150"}, 150, 150, 1},
      {{"150", "300"}, 150, 300, 1},
      {{"300dpi"}, 300, 300, 1},
      {{"dpi"}, 0, 0, 1},
      {{" -72x", "+96"}, -72, 96, 1},
      {{"300", "150", "0"}, 300, 150, 0},
      {{"300", "150", "2", "garbage", "ignored"}, 300, 150, 2},
  };
  // One number sets both resolutions. atoi skips leading spaces and a sign and stops at the first
  // non-digit, so "300dpi" gives 300, " -72x" gives -72 and "dpi" gives 0. Arguments after the
  // sixth are ignored.
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"montaja", "job.json", "out.jpg"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    RunSettings settings;
    applyCommandLine(static_cast<int>(argv.size()), argv.data(), settings);
    SCOPED_TRACE(argv.size() > 3 ? argv[3] : "(none)");
    EXPECT_EQ(settings.workDpi, c.workDpi);
    EXPECT_EQ(settings.outputDpi, c.outputDpi);
    EXPECT_EQ(settings.resampleOutput, c.resample);
  }
}

// Read strictly, a number is whole and decimal, all of it, or the argument
// is named; nothing is set then.
TEST(CommandLine, NumbersReadStrictly) {
  // A leading '+' is accepted, and one number sets both resolutions, as on the lenient path. Int
  // overflow such as 2147483648, exponent notation, a leading space, empty text and a fourth
  // argument each yield a problem.
  const struct {
    std::vector<const char*> numbers;
    const char* problem;  // start of the usage problem; "" for none
    int workDpi, outputDpi, resample;
  } cases[] = {
      {{}, "", 300, 300, 1},
      {{"150", "+300", "0"}, "", 150, 300, 0},
      {{"-72"}, "", -72, -72, 1},
      {{"300x"}, "300x: WORK_DPI must be a whole number", 300, 300, 1},
      {{"300", " 150"}, " 150: OUTPUT_DPI must be a whole number", 300, 300, 1},
      {{"300", "3e2"}, "3e2: OUTPUT_DPI", 300, 300, 1},
      {{"2147483648"}, "2147483648: WORK_DPI", 300, 300, 1},
      {{"300", "300", ""}, ": RESAMPLE must be a whole number", 300, 300, 1},
      {{"300", "300", "1", "1"}, "1: an argument after RESAMPLE", 300, 300, 1},
  };
  for (const auto& c : cases) {
    RunSettings settings;
    const std::string problem =
        applyNumbersStrictly(static_cast<int>(c.numbers.size()), c.numbers.data(), settings);
    SCOPED_TRACE(c.numbers.empty() ? "(none)" : c.numbers.front());
    // rfind at position 0 tests for a prefix. An empty expected prefix matches any problem, so the
    // next check ties an empty problem to an empty expectation.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
    EXPECT_EQ(settings.workDpi, c.workDpi);
    EXPECT_EQ(settings.outputDpi, c.outputDpi);
    EXPECT_EQ(settings.resampleOutput, c.resample);
  }
}

// Windows separates folders with both slashes; on Linux a backslash is part
// of a file name (`a\small.json` is a job in the current folder).
TEST(CommandLine, JobDirectoryIsCutAtTheLastSeparator) {
  // kPathSeparator picks which answer applies. A path with no separator yields the current folder,
  // written with that platform's separator. A separator in first place leaves an empty directory.
  // On Linux, "\page.json" holds no separator, so it gives "./".
  const bool windows = kPathSeparator == '\\';
  const struct {
    const char* path;
    const char* onWindows;
    const char* onLinux;
  } cases[] = {
      {"C:\\jobs\\p1\\page.json", "C:\\jobs\\p1", "./"},
      {"jobs/p1/page.json", "jobs/p1", "jobs/p1"},
      {"jobs/p1\\x/page.json", "jobs/p1\\x", "jobs/p1\\x"},
      {"jobs\\p1/x\\page.json", "jobs\\p1/x", "jobs\\p1"},
      {"a\\small.json", "a", "./"},
      {"page.json", ".\\", "./"},
      {"", ".\\", "./"},
      {"/page.json", "", ""},
      {"\\page.json", "", "./"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jobDirectoryText(c.path), windows ? c.onWindows : c.onLinux) << c.path;
  }
}

TEST(RootValues, MillimetresConvertAtTheWorkingResolution) {
  // Millimetres become pixels as mm * workDpi / 25.4. Line widths keep their fraction: 0.1 mm at
  // 300 dpi is 1.1811024. spineSize 20 mm truncates 236.22 to 236. Corner sizes are first rounded
  // half-even to whole millimetres.
  Json::Value root = test::parseJson(R"({"spineLine": 0.1, "spineSize": 20, "sideLine": 0.1,
                               "cornerLineWidth": 2.5, "cornerLineHeight": 3.5,
                               "barcode": "code.png"})");
  RunSettings settings;
  readRootValues(root, settings);
  EXPECT_EQ(settings.spineLinePx, 1.1811024f);
  EXPECT_EQ(settings.spineSizePx, 236);
  EXPECT_EQ(settings.sideLinePx, 1.1811024f);
  EXPECT_EQ(settings.cornerWidthPx, 23.622047f);   // 2.5 rounds to 2 whole millimetres
  EXPECT_EQ(settings.cornerHeightPx, 47.244095f);  // 3.5 rounds to 4
  EXPECT_EQ(settings.barcodeFile, "code.png");

  // true reads as one millimetre, absent keys give 0, and a null barcode clears a name left in the
  // settings.
  Json::Value sparse = test::parseJson(R"({"spineSize": true, "barcode": null})");
  RunSettings at150;
  at150.workDpi = 150;
  at150.barcodeFile = "left over";
  readRootValues(sparse, at150);
  EXPECT_EQ(at150.spineSizePx, 5);  // one millimetre at 150 dpi: 5.9 truncated
  EXPECT_EQ(at150.spineLinePx, 0.0f);
  EXPECT_EQ(at150.cornerWidthPx, 0.0f);
  EXPECT_EQ(at150.barcodeFile, "");
}

TEST(RootValues, WronglyTypedValuesNameTheirKey) {
  // Each error message starts with the offending key. Strings and arrays are refused where numbers
  // are due, numbers and bools where barcode text is due, and colorManaged takes only a bool or
  // null. Oversized lengths are refused instead of converted.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"spineSize": "20"})", "spineSize"},
      {R"({"sideLine": [1]})", "sideLine"},
      {R"({"barcode": 5})", "barcode"},
      {R"({"barcode": true})", "barcode"},
      {R"({"cornerLineWidth": 1e300})", "cornerLineWidth"},
      {R"({"cornerLineHeight": 10000000})", "cornerLineHeight"},
      {R"({"spineSize": 1e300})", "spineSize"},
      {R"({"colorManaged": 1})", "colorManaged"},
      {R"({"colorManaged": "true"})", "colorManaged"},
      {R"({"colorManaged": {}})", "colorManaged"},
  };
  for (const auto& [text, key] : cases) {
    Json::Value root = test::parseJson(text);
    RunSettings settings;
    try {
      readRootValues(root, settings);
      ADD_FAILURE() << "accepted " << text;
    } catch (const JobValueError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(key, 0), 0u) << e.what();
    }
  }
}

// The job's key decides when present (null is off); absent, the run's
// default (the environment's) stays.
TEST(RootValues, ColourManagementFromTheJobElseTheEnvironment) {
  const struct {
    const char* job;
    bool byDefault;
    bool managed;
  } cases[] = {
      {R"({"colorManaged": true})", false, true},  {R"({"colorManaged": false})", true, false},
      {R"({"colorManaged": null})", true, false},  {R"({})", true, true},
      {R"({})", false, false},
  };
  for (const auto& c : cases) {
    Json::Value root = test::parseJson(c.job);
    RunSettings settings;
    // The run's default is set before reading, so the empty-job cases show that it survives, and
    // the others show that the key overrides it.
    settings.colorManaged = c.byDefault;
    readRootValues(root, settings);
    EXPECT_EQ(settings.colorManaged, c.managed) << c.job << " over " << c.byDefault;
  }
}

// MONTAJA_COLOR_MANAGED: 1 and true on, 0, false, empty and unset off;
// anything else refused, the default left as it was.
TEST(RootValues, ColourManagementEnvironmentValues) {
  const struct {
    const char* value;
    bool accepted;
    bool managed;
  } cases[] = {
      {"1", true, true},      {"true", true, true},   {"0", true, false},
      {"false", true, false}, {"", true, false},      {nullptr, true, false},
      {"yes", false, false},  {"TRUE", false, false}, {" 1", false, false},
      {"11", false, false},   {"on", false, false},
  };
  for (const auto& c : cases) {
    // Each value is tried over both prior settings. An accepted value overwrites either one, a
    // refused value must leave it unchanged, and nullptr acts as the unset variable.
    for (const bool before : {false, true}) {
      bool managed = before;
      EXPECT_EQ(colorManagedByEnvironment(c.value, managed), c.accepted)
          << (c.value ? c.value : "unset");
      EXPECT_EQ(managed, c.accepted ? c.managed : before) << (c.value ? c.value : "unset");
    }
  }
}

}  // namespace
}  // namespace montaja
