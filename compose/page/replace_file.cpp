#include "compose/page/replace_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include "compose/base/regular_file.h"
#include "compose/page/temporary_names.h"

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

std::string thisHostStem() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) name[0] = '\0';
  return hostStem(name);
}

// Windows has no PID namespaces: one scope for every run.
const char kScope[] = "w";

// A process's creation time (100 ns steps since 1601), or 0 when unknown.
unsigned long long startOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Only a process id that names no process, an ended one, or one started
// at another time (the id reused) is taken as a dead run's.
bool processGone(unsigned long pid, unsigned long long start) {
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const unsigned long long started = startOf(process);
  const bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0 ||
                    (started != 0 && started != start);
  CloseHandle(process);
  return gone;
}

// The name as ASCII, or empty when it holds other characters (no name of
// ours does).
std::string asciiName(const wchar_t* name) {
  std::string ascii;
  for (; *name; ++name) {
    if (*name >= 128) return std::string();
    ascii += static_cast<char>(*name);
  }
  return ascii;
}

// Removes the temporary files that runs on this host, killed before their
// move, left in `directory`; never another host's, nor a live run's.
void removeLeftovers(const std::wstring& directory, const std::string& stem) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\.montaja-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const unsigned long self = GetCurrentProcessId();
  do {
    unsigned long pid = 0;
    unsigned long long start = 0;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        temporaryNameOf(asciiName(found.cFileName), stem, pid, start) && pid != self &&
        processGone(pid, start)) {
      DeleteFileW((directory + L"\\" + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// A new file named after `stem` (a path), open for writing.
HANDLE createTemporary(const std::wstring& stem, std::wstring& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + std::to_wstring(attempt);
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Writes and flushes `bytes` to disk, then closes `file`.
bool writeAll(HANDLE file, const std::vector<unsigned char>& bytes) {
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
  written = written && FlushFileBuffers(file);
  return CloseHandle(file) && written;
}

}  // namespace

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error, bool) {
  const std::wstring output = wide(path), directory = wide(directoryOf(path));
  const std::string stem = scopeStem(thisHostStem(), kScope);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!output.empty() && !directory.empty()) {
    removeLeftovers(directory, stem);
    const std::string own =
        processStem(stem, GetCurrentProcessId(), startOf(GetCurrentProcess()));
    file = createTemporary(directory + L"\\" + wide(own), temporary);
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = lastError("cannot write beside the output");
    return false;
  }
  // MoveFileEx replaces an existing output in one step, which rename does not.
  if (writeAll(file, bytes) &&
      MoveFileExW(temporary.c_str(), output.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  error = lastError("cannot write the output");
  DeleteFileW(temporary.c_str());
  return false;
}

bool canWriteBeside(const std::string& path, std::string& error) {
  const std::wstring directory = wide(directoryOf(path));
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!wide(path).empty() && !directory.empty()) {
    const std::string own = processStem(scopeStem(thisHostStem(), kScope), GetCurrentProcessId(),
                                        startOf(GetCurrentProcess()));
    file = createTemporary(directory + L"\\" + wide(own), temporary);
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = lastError("cannot write beside the output");
    return false;
  }
  CloseHandle(file);
  DeleteFileW(temporary.c_str());
  return true;
}

#else

std::string because(const char* what, int number = errno) {
  return std::string(what) + ": " + std::strerror(number);
}

// A link in a sticky folder (a shared spool, the system's temporary
// folder) may have been planted there by another user to aim this run at a
// file of its user's: after the kernel's protected_symlinks rule, such a
// link is followed only when it is the folder owner's or this user's own.
// The kernel asks the folder to be world-writable too; a group's shared
// sticky folder is no safer, so any sticky folder counts here.
bool mayFollow(const std::string& link, const struct stat& linkStatus, std::string& error) {
  const std::string folder = directoryOf(link);
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) {
    error = because("cannot follow the output's link");
    return false;
  }
  if (!(status.st_mode & S_ISVTX) || linkStatus.st_uid == geteuid() ||
      linkStatus.st_uid == status.st_uid) {
    return true;
  }
  error = "cannot follow the output's link: " + link + " is user " +
          std::to_string(linkStatus.st_uid) + "'s, in the sticky folder " + folder +
          ", where only the folder owner's links and this user's are followed";
  return false;
}

// The file that replaces the output: where `path` is a chain of symbolic
// links, the file at its end, so that the links stay. Only a regular file,
// or none yet, is replaced: a device, FIFO, socket or folder is left as it is.
bool outputTarget(const std::string& path, std::string& target, std::string& error) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    // Where it cannot be looked at, writing there says why.
    if (lstat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return true;
    if (!S_ISLNK(status.st_mode)) {
      error = std::string("cannot write the output: ") +
              (target == path ? "" : "its link names " + target + ", ") +
              "not a regular file but " + fileKindOf(status.st_mode);
      return false;
    }
    if (!mayFollow(target, status, error)) return false;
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
// a newly created file gets under the umask. Never setuid, setgid or sticky:
// a page is no program, and the replacement is this run's user's.
mode_t modeFor(const std::string& target) {
  struct stat status;
  if (stat(target.c_str(), &status) == 0) return status.st_mode & 0777;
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

std::string thisHostStem() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return hostStem(name);
}

std::string firstLine(const char* path) {
  char line[128] = {};
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return std::string();
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  return read ? std::string(line) : std::string();
}

// A process's start time, in clock ticks after boot: field 22 of
// /proc/PID/stat, counted after the command's name (field 2, which may hold
// spaces and parentheses). False when it cannot be read.
bool startOf(unsigned long pid, unsigned long long& start) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  char text[1024] = {};
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const char* afterName = std::strrchr(text, ')');
  // Fields 3 to 21 skipped, then the start time.
  return length > 0 && afterName != nullptr &&
         std::sscanf(afterName + 1,
                     "%*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                     "%llu",
                     &start) == 1;
}

// This run's scope: the boot id (machines that share a host name boot
// apart) and the PID namespace (containers on one machine count process
// ids apart). Empty where either cannot be read, or /proc is another
// namespace's (its "self" is not this process): such a run cannot judge
// whether a process id names a live run, and removes no leftover.
std::string ownScope() {
  std::string boot;
  for (const char c : firstLine("/proc/sys/kernel/random/boot_id")) {
    if (std::isxdigit(static_cast<unsigned char>(c))) boot += static_cast<char>(std::tolower(c));
  }
  struct stat pidNamespace;
  char self[32];
  const ssize_t length = readlink("/proc/self", self, sizeof self);
  if (boot.size() != 32 || stat("/proc/self/ns/pid", &pidNamespace) != 0 || length <= 0 ||
      std::string(self, static_cast<std::size_t>(length)) != std::to_string(getpid())) {
    return std::string();
  }
  return "b" + boot + "n" + std::to_string(pidNamespace.st_ino);
}

// Only a process id that names no process in this namespace, or one that
// started at another time (the id reused since), is taken as a dead run's.
bool processGone(unsigned long pid, unsigned long long start) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  unsigned long long started = 0;
  return startOf(pid, started) && started != start;
}

// Removes the temporary files that runs of this scope, killed before their
// rename, left in `directory`; never another host's or scope's, nor a live
// run's.
void removeLeftovers(const std::string& directory, const std::string& stem) {
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return;
  const unsigned long self = static_cast<unsigned long>(getpid());
  while (const dirent* entry = readdir(folder)) {
    unsigned long pid = 0;
    unsigned long long start = 0;
    if (temporaryNameOf(entry->d_name, stem, pid, start) && pid != self &&
        processGone(pid, start)) {
      unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

// Gives the unnamed file `fd` a fresh name after `stem` (a path).
bool nameUnnamed(int fd, const std::string& stem, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + std::to_string(attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, linking by descriptor needs a privilege root has.
    if (errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// An open temporary file in `directory`: unnamed where the file system
// allows (`name` stays empty), else named after `stem` (a path).
int openTemporary(const std::string& directory, const std::string& stem, bool allowUnnamed,
                  std::string& name) {
  name.clear();
  if (allowUnnamed) {
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  name = stem + "XXXXXX";
  return mkostemp(&name[0], O_CLOEXEC);
}

// The path stem of this run's temporary files in `directory`. A run that
// cannot judge its scope names its files for no scope ("u"), which no run
// removes.
std::string ownStem(const std::string& directory, const std::string& scope) {
  const unsigned long self = static_cast<unsigned long>(getpid());
  unsigned long long start = 0;
  if (!scope.empty()) startOf(self, start);
  return directory + "/" +
         processStem(scopeStem(thisHostStem(), scope.empty() ? "u" : scope), self, start);
}

// The rename is on disk once the folder is: a page reported saved survives
// a power cut. File systems that cannot sync a folder say EINVAL.
bool syncFolder(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int failure = errno;
  close(fd);
  errno = failure;
  return synced;
}

}  // namespace

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error, bool allowUnnamed) {
  std::string target;
  if (!outputTarget(path, target, error)) return false;
  const std::string directory = directoryOf(target);
  const std::string scope = ownScope();
  unsigned long long start = 0;
  if (!scope.empty() && startOf(static_cast<unsigned long>(getpid()), start)) {
    removeLeftovers(directory, scopeStem(thisHostStem(), scope));
  }
  const std::string stem = ownStem(directory, scope);
  std::string temporary;
  const int fd = openTemporary(directory, stem, allowUnnamed, temporary);
  if (fd < 0) {
    error = because("cannot write beside the output");
    return false;
  }
  // The data is on disk before the file takes the output's name.
  bool done = fchmod(fd, modeFor(target)) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
  int failure = errno;
  if (done && temporary.empty()) {
    done = nameUnnamed(fd, stem, temporary);
    failure = errno;
  }
  if (close(fd) != 0 && done) {
    done = false;
    failure = errno;
  }
  if (done && std::rename(temporary.c_str(), target.c_str()) == 0) {
    if (syncFolder(directory)) return true;
    error = because("the output is written, but its folder cannot be synced");
    return false;
  }
  error = because("cannot write the output", done ? errno : failure);
  if (!temporary.empty()) unlink(temporary.c_str());
  return false;
}

bool canWriteBeside(const std::string& path, std::string& error) {
  std::string target;
  if (!outputTarget(path, target, error)) {
    error.clear();  // replaceFile's own line, when the page is saved
    return true;
  }
  const std::string directory = directoryOf(target);
  std::string temporary;
  const int fd = openTemporary(directory, ownStem(directory, ownScope()), true, temporary);
  if (fd < 0) {
    error = because("cannot write beside the output");
    return false;
  }
  close(fd);
  if (!temporary.empty()) unlink(temporary.c_str());
  return true;
}

#endif

}  // namespace montaja
