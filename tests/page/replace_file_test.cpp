// The output is replaced whole or not at all, keeps what the user set on it
// (permission bits, a symbolic link in its place), and no temporary file is
// left behind; both with an unnamed temporary file and with a named one.

#include "compose/page/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "compose/page/temporary_names.h"
#include "tests/support/child_process.h"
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

std::string thisHostStem() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return hostStem(name);
}

// The id of a process that has ended.
unsigned long endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<unsigned long>(child);
}

// A run killed while it writes (here by the file size limit) leaves at most
// a file named for its host and process, which the next run on the host
// removes; another host's files, a live run's and any other name stay.
TEST_P(ReplaceFile, AKilledRunsFileIsRemovedByTheNextRunOnItsHost) {
  const std::vector<unsigned char> page(1 << 20, 'p');
  const test::ChildResult killed = test::runInChild([&] {
    const rlimit size{4096, 4096}, core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_FSIZE, &size);
    std::string why;
    return replaceFile(dir.file("page.jpg"), page, why, GetParam()) ? 0 : 3;
  });
  ASSERT_EQ(killed.signal, SIGXFSZ);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  const std::string host = thisHostStem();
  unsigned long pid = 0;
  if (GetParam()) {
    EXPECT_TRUE(left.empty());  // killed before its file had a name
  } else {
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(temporaryNameOf(left[0], host, pid)) << left[0];
    EXPECT_NE(pid, static_cast<unsigned long>(getpid()));
  }
  const std::string ended = std::to_string(endedProcess());
  const std::vector<std::string> kept = {
      hostStem("another-host") + ended + "-0", processStem(host, getppid()) + "1",
      ".montaja-" + ended + "-0", ".montaja-Ab12Cd", "notes.txt"};
  for (const std::string& name : kept) test::writeBytes(dir.file(name), "kept");
  fs::create_directory(dir.file(host + ended + "-folder"));
  test::writeBytes(dir.file(host + ended + "-7"), "left by an ended run");
  ASSERT_TRUE(replace(dir.file("next.jpg"), "page")) << error;
  std::vector<std::string> expected = kept;
  expected.push_back(host + ended + "-folder");
  expected.push_back("next.jpg");
  expectOnly(expected);
}

TEST(TemporaryNames, TellTheirHostAndProcessApart) {
  EXPECT_EQ(hostStem("press-1.shop"), ".montaja-press%2D1.shop-");
  EXPECT_EQ(hostStem("a b/\xC3"), ".montaja-a%20b%2F%C3-");
  EXPECT_EQ(processStem(hostStem("p"), 42), ".montaja-p-42-");
  const struct {
    const char* name;
    bool ours;
    unsigned long pid;
  } cases[] = {
      {".montaja-press%2D1-42-0", true, 42},
      {".montaja-press%2D1-42-aZ09xy", true, 42},
      {".montaja-press%2D1-42-", false, 0},
      {".montaja-press%2D1-042-0", false, 0},
      {".montaja-press%2D1-42-a-b", false, 0},
      {".montaja-press%2D1-4x2-0", false, 0},
      {".montaja-press%2D1-1234567890-0", false, 0},
      {".montaja-press%2D1%2D2-42-0", false, 0},
      {".montaja-press-42-0", false, 0},
      {".montaja-42-0", false, 0},
      {"montaja-press%2D1-42-0", false, 0},
  };
  for (const auto& c : cases) {
    unsigned long pid = 0;
    EXPECT_EQ(temporaryNameOf(c.name, hostStem("press-1"), pid), c.ours) << c.name;
    if (c.ours) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Temporary, ReplaceFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace montaja
