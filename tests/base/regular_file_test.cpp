// Job files and pictures come from outside: only regular files are read,
// nothing waits on a FIFO, and sizes are checked before allocating.

#include "compose/base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

struct FileCase {
  const char* name;
  std::string path;
  std::size_t limit;
  FileReadStatus status;
  std::string bytes;  // what is read, when read
  const char* reason;  // start of the reason, when refused
};

// A listening socket bound at `path`, closed with the case table.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~BoundSocket() { close(fd_); }

 private:
  int fd_;
};

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
  test::TempDir dir;
  test::writeBytes(dir.file("five"), std::string("ab\0cd", 5));
  test::writeBytes(dir.file("empty"), std::string());
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const BoundSocket socket(dir.file("socket"));
  const std::vector<FileCase> cases = {
      {"regular", dir.file("five"), 5, FileReadStatus::kRead, std::string("ab\0cd", 5), ""},
      {"empty", dir.file("empty"), 5, FileReadStatus::kRead, "", ""},
      {"one byte over the limit", dir.file("five"), 4, FileReadStatus::kTooLarge, "",
       "5 bytes, more than the limit of 4"},
      {"missing", dir.file("missing"), 5, FileReadStatus::kCannotOpen, "", "No such file"},
      {"directory", dir.path(), 5, FileReadStatus::kNotRegular, "",
       "not a regular file but a directory"},
      // Opened for reading with no writer: a blocking open would never return.
      {"FIFO", dir.file("fifo"), 5, FileReadStatus::kNotRegular, "",
       "not a regular file but a FIFO"},
      {"device", "/dev/zero", 5, FileReadStatus::kNotRegular, "", "not a regular file but a device"},
      {"socket", dir.file("socket"), 5, FileReadStatus::kCannotOpen, "", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FileBytes file = readRegularFile(c.path, c.limit);
    EXPECT_EQ(file.status, c.status);
    if (c.status == FileReadStatus::kRead) {
      ASSERT_EQ(file.size, c.bytes.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data.get()), file.size), c.bytes);
    } else {
      EXPECT_EQ(file.data, nullptr);
      EXPECT_EQ(file.reason.rfind(c.reason, 0), 0u) << file.reason;
    }
  }
}

}  // namespace
}  // namespace montaja
