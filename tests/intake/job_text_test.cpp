// The job file is read as text up to its first NUL, through the regular-file gate.

#include "compose/intake/job_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

TEST(JobText, StopsAtTheFirstNulAndRefusesWhatIsNoJobFile) {
  test::TempDir dir;
  std::string text, error;
  test::writeBytes(dir.file("job.json"), std::string("{\"a\":1}\0{garbage", 16));
  ASSERT_TRUE(readJobText(dir.file("job.json"), text, error));
  EXPECT_EQ(text, "{\"a\":1}");
  test::writeBytes(dir.file("nul.json"), std::string("\0{}", 3));
  ASSERT_TRUE(readJobText(dir.file("nul.json"), text, error));
  EXPECT_EQ(text, "");
  test::writeBytes(dir.file("large.json"), std::string(kMaxJobFileBytes + 1, ' '));
  EXPECT_FALSE(readJobText(dir.file("large.json"), text, error));
  EXPECT_EQ(error, "cannot read the job file: 16777217 bytes, more than the limit of 16777216");
  EXPECT_FALSE(readJobText(dir.path(), text, error));
  EXPECT_EQ(error, "cannot read the job file: not a regular file but a directory");
}

// Windows editors save a job with a UTF-8 byte-order mark, which JSON lets
// a reader ignore; UTF-16 text is refused with what to do, whatever its
// byte order and with or without its mark.
TEST(JobText, IgnoresAUtf8MarkAndRefusesUtf16) {
  const struct {
    const char* name;
    std::string bytes;
    const char* text;  // nullptr: refused as UTF-16
  } cases[] = {
      {"UTF-8 mark", std::string("\xEF\xBB\xBF{\"a\":1}"), "{\"a\":1}"},
      {"UTF-8 mark, then a NUL", std::string("\xEF\xBB\xBF{}\0{x", 7), "{}"},
      {"a mark's first two bytes only", std::string("\xEF\xBB{}"), "\xEF\xBB{}"},
      {"UTF-16LE with its mark", std::string("\xFF\xFE{\0}\0", 6), nullptr},
      {"UTF-16BE with its mark", std::string("\xFE\xFF\0{\0}", 6), nullptr},
      {"UTF-16LE without", std::string("{\0\n\0}\0", 6), nullptr},
      {"UTF-16BE without", std::string("\0{\0\n\0}", 6), nullptr},
      {"a NUL after three bytes", std::string("{\"a\0\0", 5), "{\"a"},
      {"two bytes, the second NUL", std::string("1\0", 2), "1"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file("job.json"), c.bytes);
    std::string text, error;
    EXPECT_EQ(readJobText(dir.file("job.json"), text, error), c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(error, "the job file is UTF-16 text; save it as UTF-8");
    }
  }
}

}  // namespace
}  // namespace montaja
