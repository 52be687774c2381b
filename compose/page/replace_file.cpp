#include "compose/page/replace_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace montaja {
namespace {

std::string directoryOf(const std::string& path) {
#ifdef _WIN32
  const auto separator = path.find_last_of("/\\");
#else
  const auto separator = path.find_last_of('/');
#endif
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

#ifdef _WIN32

std::wstring wide(const std::string& ansi) {
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &text[0], length);
  text.resize(static_cast<std::size_t>(length) - 1);
  return text;
}

std::string lastError(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

bool writeAll(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const unsigned char* next = bytes.data();
  std::size_t left = bytes.size();
  bool written = true;
  while (written && left > 0) {
    const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD done = 0;
    written = WriteFile(file, next, ask, &done, nullptr) && done > 0;
    next += done;
    left -= done;
  }
  return CloseHandle(file) && written;
}

}  // namespace

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error, bool) {
  const std::wstring output = wide(path);
  wchar_t temporary[MAX_PATH + 1];
  if (output.empty() || !GetTempFileNameW(wide(directoryOf(path)).c_str(), L"mtj", 0, temporary)) {
    error = lastError("cannot write beside the output");
    return false;
  }
  // MoveFileEx replaces an existing output in one step, which rename does not.
  if (writeAll(temporary, bytes) &&
      MoveFileExW(temporary, output.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  error = lastError("cannot write the output");
  DeleteFileW(temporary);
  return false;
}

#else

std::string because(const char* what, int number = errno) {
  return std::string(what) + ": " + std::strerror(number);
}

// The file a chain of symbolic links names, so that the link itself stays.
bool resolveLinks(const std::string& path, std::string& target, std::string& error) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t length = readlink(target.c_str(), link, sizeof link);
    if (length < 0 || length == static_cast<ssize_t>(sizeof link)) {
      error = because("cannot follow the output's link", length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string next(link, static_cast<std::size_t>(length));
    target = next[0] == '/' ? next : directoryOf(target) + "/" + next;
  }
  error = because("cannot follow the output's link", ELOOP);
  return false;
}

// The permission bits the replacement gets: the existing output's, or what
// a newly created file gets under the umask.
mode_t modeFor(const std::string& target) {
  struct stat status;
  if (stat(target.c_str(), &status) == 0) return status.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool writeAll(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the unnamed file `fd` a fresh name in `directory`.
bool nameUnnamed(int fd, const std::string& directory, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = directory + "/.montaja-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, linking by descriptor needs a privilege root has.
    if (errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// An open temporary file in `directory`: unnamed where the file system
// allows (`name` stays empty), else named .montaja-XXXXXX.
int openTemporary(const std::string& directory, bool allowUnnamed, std::string& name) {
  name.clear();
  if (allowUnnamed) {
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  name = directory + "/.montaja-XXXXXX";
  return mkstemp(&name[0]);
}

}  // namespace

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error, bool allowUnnamed) {
  std::string target;
  if (!resolveLinks(path, target, error)) return false;
  const std::string directory = directoryOf(target);
  std::string temporary;
  const int fd = openTemporary(directory, allowUnnamed, temporary);
  if (fd < 0) {
    error = because("cannot write beside the output");
    return false;
  }
  bool done = fchmod(fd, modeFor(target)) == 0 && writeAll(fd, bytes);
  int failure = errno;
  if (done && temporary.empty()) {
    done = nameUnnamed(fd, directory, temporary);
    failure = errno;
  }
  if (close(fd) != 0 && done) {
    done = false;
    failure = errno;
  }
  if (done && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  error = because("cannot write the output", done ? errno : failure);
  if (!temporary.empty()) unlink(temporary.c_str());
  return false;
}

#endif

}  // namespace montaja
