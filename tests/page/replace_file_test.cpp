// The output is replaced whole or not at all, keeps what the user set on it
// (permission bits, a symbolic link in its place), and no temporary file is
// left behind; both with an unnamed temporary file and with a named one.

#include "compose/page/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public testing::TestWithParam<bool> {
 protected:
  bool replace(const std::string& path, const std::string& text) {
    return replaceFile(path, std::vector<unsigned char>(text.begin(), text.end()), error,
                       GetParam());
  }
  // Every name in the folder besides the expected ones is a leftover.
  void expectOnly(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }
  mode_t modeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  test::TempDir dir;
  std::string error;
};

TEST_P(ReplaceFile, WritesANewOutputUnderTheUmaskAndKeepsAnExistingOnesMode) {
  const mode_t mask = umask(027);
  ASSERT_TRUE(replace(dir.file("new.jpg"), "new")) << error;
  EXPECT_EQ(test::readBytes(dir.file("new.jpg")), "new");
  EXPECT_EQ(modeOf(dir.file("new.jpg")), 0640u);
  for (const mode_t mode : {0600u, 0664u, 0444u}) {
    SCOPED_TRACE(mode);
    test::writeBytes(dir.file("old.jpg"), "old page");
    ASSERT_EQ(chmod(dir.file("old.jpg").c_str(), mode), 0);
    ASSERT_TRUE(replace(dir.file("old.jpg"), "page")) << error;
    EXPECT_EQ(test::readBytes(dir.file("old.jpg")), "page");
    EXPECT_EQ(modeOf(dir.file("old.jpg")), mode);
  }
  umask(mask);
  expectOnly({"new.jpg", "old.jpg"});
}

TEST_P(ReplaceFile, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  fs::create_directory(dir.file("pages"));
  test::writeBytes(dir.file("pages/real.jpg"), "old page");
  ASSERT_EQ(chmod(dir.file("pages/real.jpg").c_str(), 0600), 0);
  fs::create_symlink("pages/real.jpg", dir.file("link.jpg"));
  fs::create_symlink(dir.file("link.jpg"), dir.file("chain.jpg"));
  fs::create_symlink("pages/later.jpg", dir.file("dangling.jpg"));
  ASSERT_TRUE(replace(dir.file("chain.jpg"), "page")) << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("chain.jpg")));
  EXPECT_TRUE(fs::is_symlink(dir.file("link.jpg")));
  EXPECT_EQ(test::readBytes(dir.file("pages/real.jpg")), "page");
  EXPECT_EQ(modeOf(dir.file("pages/real.jpg")), 0600u);
  ASSERT_TRUE(replace(dir.file("dangling.jpg"), "later")) << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling.jpg")));
  EXPECT_EQ(test::readBytes(dir.file("pages/later.jpg")), "later");
  expectOnly({"pages", "link.jpg", "chain.jpg", "dangling.jpg"});
}

TEST_P(ReplaceFile, LeavesTheOldOutputAndNoTemporaryFileOnFailure) {
  test::writeBytes(dir.file("page.jpg"), "old page");
  fs::create_directory(dir.file("taken.jpg"));  // a folder in the output's place
  fs::create_symlink("loop.jpg", dir.file("loop.jpg"));
  const struct {
    const char* name;
    std::string path;
    const char* error;
  } failures[] = {
      {"missing folder", dir.file("missing/page.jpg"), "cannot write beside the output"},
      {"folder in the output's place", dir.file("taken.jpg"), "cannot write the output"},
      {"link loop", dir.file("loop.jpg"), "cannot follow the output's link"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    EXPECT_FALSE(replace(failure.path, "x"));
    EXPECT_EQ(error.rfind(failure.error, 0), 0u) << error;
  }
  EXPECT_EQ(test::readBytes(dir.file("page.jpg")), "old page");
  expectOnly({"page.jpg", "taken.jpg", "loop.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Temporary, ReplaceFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace montaja
