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

}  // namespace
}  // namespace montaja
