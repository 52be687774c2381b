// The output is replaced whole or not at all, keeps what the user set on it
// (permission bits, a symbolic link in its place), and no temporary file is
// left behind; both with an unnamed temporary file and with a named one.

#include "compose/page/replace_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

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

// A page is no program: a replaced output never keeps setuid, setgid or
// sticky bits, whoever created the file it replaces.
TEST_P(ReplaceFile, NeverKeepsSetuidSetgidOrStickyBits) {
  for (const mode_t mode : {06777u, 04755u, 02640u, 01666u}) {
    SCOPED_TRACE(mode);
    test::writeBytes(dir.file("old.jpg"), "old page");
    ASSERT_EQ(chmod(dir.file("old.jpg").c_str(), mode), 0);
    ASSERT_EQ(chown(dir.file("old.jpg").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(replace(dir.file("old.jpg"), "page")) << error;
    EXPECT_EQ(modeOf(dir.file("old.jpg")), mode & 0777);
  }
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

// In a sticky folder (a shared spool, /tmp) a link is followed only when it
// is the folder owner's or this user's, as the kernel's protected_symlinks
// has it, so another user's planted link cannot aim a run at a file of this
// user's; and whatever names it, only a regular file is replaced. Run as
// root: files of other users, a device node of its own.
TEST_P(ReplaceFile, FollowsOnlyTrustedLinksAndReplacesOnlyRegularFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files as other users and make a device";
  constexpr uid_t kOther = 12345, kThird = 23456;
  for (const auto& [folder, owner] : {std::pair<const char*, uid_t>{"spool", 0}, {"shared", kOther}}) {
    fs::create_directory(dir.file(folder));
    ASSERT_EQ(chown(dir.file(folder).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(dir.file(folder).c_str(), 01777), 0);
  }
  fs::create_directory(dir.file("plain"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mknod(dir.file("device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  struct stat device;
  ASSERT_EQ(lstat(dir.file("device").c_str(), &device), 0);
  const struct {
    const char* name;
    const char* link;
    const char* target;
    uid_t owner;
    const char* error;  // nullptr: private.jpg replaced
  } cases[] = {
      {"another user's link in root's sticky folder", "spool/a.jpg", "../private.jpg", kOther,
       "cannot follow the output's link: "},
      {"another user's dangling link there", "spool/b.jpg", "../made.jpg", kOther,
       "cannot follow the output's link: "},
      {"the folder owner's link in its sticky folder", "shared/c.jpg", "../private.jpg", kOther,
       nullptr},
      {"this user's link in another's sticky folder", "shared/d.jpg", "../private.jpg", 0, nullptr},
      {"a third user's link there", "shared/e.jpg", "../private.jpg", kThird,
       "cannot follow the output's link: "},
      {"another user's link in a folder that is not sticky", "plain/f.jpg", "../private.jpg",
       kOther, nullptr},
      {"a link to another user's link in a sticky folder", "plain/g.jpg", "../spool/a.jpg", 0,
       "cannot follow the output's link: "},
      {"a link to a FIFO", "plain/h.jpg", "../fifo", 0, "cannot write the output: its link names "},
      {"a link to a device", "plain/i.jpg", "../device", 0,
       "cannot write the output: its link names "},
      {"a FIFO itself", "fifo", nullptr, 0, "cannot write the output: not a regular file but a FIFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file("private.jpg"), "private");
    if (c.target) {
      fs::create_symlink(c.target, dir.file(c.link));
      ASSERT_EQ(lchown(dir.file(c.link).c_str(), c.owner, c.owner), 0);
    }
    EXPECT_EQ(replace(dir.file(c.link), "page"), c.error == nullptr);
    EXPECT_EQ(test::readBytes(dir.file("private.jpg")), c.error ? "private" : "page");
    if (c.error) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(fs::is_symlink(dir.file(c.link)), c.target != nullptr);
  }
  struct stat status;
  EXPECT_TRUE(lstat(dir.file("fifo").c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
  EXPECT_TRUE(lstat(dir.file("device").c_str(), &status) == 0 && status.st_ino == device.st_ino &&
              status.st_mode == device.st_mode && status.st_rdev == device.st_rdev);
  EXPECT_FALSE(fs::exists(dir.file("made.jpg")));
  for (const char* folder : {"spool", "shared", "plain"}) {
    for (const auto& entry : fs::directory_iterator(dir.file(folder))) {
      EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path();
    }
  }
  expectOnly({"spool", "shared", "plain", "fifo", "device", "private.jpg"});
}

// Under a file size limit whose signal is ignored (as montaja ignores it),
// the write fails with its reason and leaves neither its file nor a change.
TEST_P(ReplaceFile, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
  test::writeBytes(dir.file("page.jpg"), "old page");
  const std::string path = dir.file("page.jpg");
  const test::ChildResult run = test::runInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &size);
    if (replace(path, std::string(1 << 20, 'p'))) return 0;
    std::fputs(error.c_str(), stderr);
    return 3;
  });
  EXPECT_EQ(run.status, 3) << "signal " << run.signal;
  EXPECT_EQ(run.err, std::string("cannot write the output: ") + std::strerror(EFBIG));
  EXPECT_EQ(test::readBytes(path), "old page");
  expectOnly({"page.jpg"});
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

// A process's start time as /proc gives it (field 22 of its stat).
unsigned long long startTimeOf(pid_t pid) {
  const std::string stat = test::readBytes("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22; ++number) fields >> field;
  return std::stoull(field);
}

// Runs replaceFile in a child that the file size limit kills while it
// writes; returns the names left in `folder`.
std::vector<std::string> killedRunLeaves(const std::string& folder, bool allowUnnamed) {
  const std::vector<unsigned char> page(1 << 20, 'p');
  const test::ChildResult killed = test::runInChild([&] {
    const rlimit size{4096, 4096}, core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_FSIZE, &size);
    std::string why;
    return replaceFile(folder + "/page.jpg", page, why, allowUnnamed) ? 0 : 3;
  });
  EXPECT_EQ(killed.signal, SIGXFSZ);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  return left;
}

// The stem of this host's and scope's names (".montaja-HOST-SCOPE-"), as a
// killed run's leftover shows it.
std::string ownScopeStem() {
  test::TempDir folder;
  const std::vector<std::string> left = killedRunLeaves(folder.path(), false);
  if (left.size() != 1) return "none";
  std::string stem = left[0];
  for (int field = 0; field < 3; ++field) stem.erase(stem.find_last_of('-'));
  return stem + "-";
}

// A run killed while it writes (here by the file size limit) leaves at most
// a file named for its host, scope and process, which the next run of its
// scope removes; another host's or scope's files, a live run's, names of an
// earlier form and any other name stay.
TEST_P(ReplaceFile, AKilledRunsFileIsRemovedByTheNextRunOfItsScope) {
  const std::vector<std::string> left = killedRunLeaves(dir.path(), GetParam());
  const std::string stem = ownScopeStem();
  ASSERT_EQ(stem.rfind(thisHostStem() + "b", 0), 0u) << stem;
  if (GetParam()) {
    EXPECT_TRUE(left.empty());  // killed before its file had a name
  } else {
    ASSERT_EQ(left.size(), 1u);
    unsigned long pid = 0;
    unsigned long long start = 0;
    EXPECT_TRUE(temporaryNameOf(left[0], stem, pid, start)) << left[0];
    EXPECT_NE(pid, static_cast<unsigned long>(getpid()));
  }
  const std::string ended = std::to_string(endedProcess());
  const pid_t live = getppid();
  const unsigned long long started = startTimeOf(live);
  const std::string scope = stem.substr(thisHostStem().size());
  const std::vector<std::string> kept = {
      hostStem("another-host") + scope + ended + "-5-0",
      scopeStem(thisHostStem(), "b0123456789abcdef0123456789abcdefn4026531836") + ended + "-5-0",
      processStem(stem, live, started) + "1",
      thisHostStem() + ended + "-0",  // the form without scope, whose namespace is unknown
      ".montaja-" + ended + "-0", ".montaja-Ab12Cd", "notes.txt"};
  for (const std::string& name : kept) test::writeBytes(dir.file(name), "kept");
  fs::create_directory(dir.file(stem + ended + "-5-folder"));
  test::writeBytes(dir.file(stem + ended + "-5-7"), "left by an ended run");
  test::writeBytes(dir.file(processStem(stem, live, started + 1) + "7"),
                   "left by an ended run whose id a live process has now");
  ASSERT_TRUE(replace(dir.file("next.jpg"), "page")) << error;
  std::vector<std::string> expected = kept;
  expected.push_back(stem + ended + "-5-folder");
  expected.push_back("next.jpg");
  expectOnly(expected);
}

// Containers with one host name share a folder: a run in another PID
// namespace, where this process's id names nothing, leaves this live run's
// file alone, whether its /proc is its own namespace's or not.
TEST(ReplaceFileAcrossNamespaces, ALiveRunsFileStays) {
  test::TempDir dir;
  const std::string live = processStem(ownScopeStem(), static_cast<unsigned long>(getpid()),
                                       startTimeOf(getpid())) + "1";
  test::writeBytes(dir.file(live), "being written");
  for (const bool ownProc : {false, true}) {
    SCOPED_TRACE(ownProc ? "its own /proc" : "this namespace's /proc");
    const test::ChildResult run = test::runInChild([&] {
      if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return 90;
      const pid_t inside = fork();
      if (inside == 0) {
        if (ownProc && (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        mount("proc", "/proc", "proc", 0, nullptr) != 0)) {
          _exit(91);
        }
        std::string why;
        const std::vector<unsigned char> page = {'p'};
        _exit(replaceFile(dir.file("next.jpg"), page, why, false) ? 0 : 3);
      }
      int status = 0;
      waitpid(inside, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
    });
    if (run.status == 90) GTEST_SKIP() << "no PID namespace can be made here (needs root)";
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(test::readBytes(dir.file(live)), "being written");
    EXPECT_EQ(test::readBytes(dir.file("next.jpg")), "p");
  }
}

TEST(TemporaryNames, TellTheirHostScopeAndProcessApart) {
  EXPECT_EQ(hostStem("press-1.shop"), ".montaja-press%2D1.shop-");
  EXPECT_EQ(hostStem("a b/\xC3"), ".montaja-a%20b%2F%C3-");
  EXPECT_EQ(processStem(scopeStem(hostStem("p"), "bfn7"), 42, 9), ".montaja-p-bfn7-42-9-");
  const struct {
    const char* name;
    bool ours;
    unsigned long pid;
    unsigned long long start;
  } cases[] = {
      {".montaja-press%2D1-b1n2-42-0-0", true, 42, 0},
      {".montaja-press%2D1-b1n2-42-1234567890123456789-aZ09xy", true, 42, 1234567890123456789ull},
      {".montaja-press%2D1-b1n2-42-7-", false, 0, 0},
      {".montaja-press%2D1-b1n2-42-", false, 0, 0},
      {".montaja-press%2D1-b1n2-042-7-0", false, 0, 0},
      {".montaja-press%2D1-b1n2-42-07-0", false, 0, 0},
      {".montaja-press%2D1-b1n2-0-7-0", false, 0, 0},
      {".montaja-press%2D1-b1n2-42-7-a-b", false, 0, 0},
      {".montaja-press%2D1-b1n2-4x2-7-0", false, 0, 0},
      {".montaja-press%2D1-b1n2-1234567890-7-0", false, 0, 0},
      {".montaja-press%2D1-b1n2-42-12345678901234567890-0", false, 0, 0},
      {".montaja-press%2D1-b1n3-42-7-0", false, 0, 0},
      {".montaja-press%2D1-42-0", false, 0, 0},
      {".montaja-press%2D1%2D2-b1n2-42-7-0", false, 0, 0},
      {".montaja-press-b1n2-42-7-0", false, 0, 0},
      {"montaja-press%2D1-b1n2-42-7-0", false, 0, 0},
  };
  for (const auto& c : cases) {
    unsigned long pid = 0;
    unsigned long long start = 0;
    EXPECT_EQ(temporaryNameOf(c.name, scopeStem(hostStem("press-1"), "b1n2"), pid, start), c.ours)
        << c.name;
    if (c.ours) {
      EXPECT_EQ(pid, c.pid) << c.name;
      EXPECT_EQ(start, c.start) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Temporary, ReplaceFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace montaja
