#include "compose/base/regular_file.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace montaja {
namespace {

FileBytes refused(FileReadStatus status, std::string reason, std::size_t size = 0) {
  FileBytes file;
  file.status = status;
  file.reason = std::move(reason);
  file.size = size;
  return file;
}

// Allocates for a file of `size` bytes once its kind and size are known;
// `readInto` fills the buffer and says whether every byte arrived.
template <typename ReadInto>
FileBytes readKnownSize(std::size_t size, std::size_t maxBytes, ReadInto readInto) {
  if (size > maxBytes) {
    return refused(FileReadStatus::kTooLarge,
                   std::to_string(size) + " bytes, more than the limit of " +
                       std::to_string(maxBytes),
                   size);
  }
  FileBytes file;
  file.size = size;
  if (size > 0) {
    // Not zeroed: every byte is overwritten by the read.
    file.data.reset(new (std::nothrow) unsigned char[size]);
    if (!file.data) return refused(FileReadStatus::kNoMemory, "not enough memory", size);
    if (!readInto(file.data.get(), size)) {
      return refused(FileReadStatus::kReadFailed, "cannot read it whole", size);
    }
  }
  file.status = FileReadStatus::kRead;
  return file;
}

#ifdef _WIN32

FileBytes readOpenFile(HANDLE handle, std::size_t maxBytes) {
  // Pipes, consoles and devices are not disk files; directories do not open.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return refused(FileReadStatus::kNotRegular, "not a regular file");
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    return refused(FileReadStatus::kReadFailed, "cannot tell its size");
  }
  return readKnownSize(static_cast<std::size_t>(size.QuadPart), maxBytes,
                       [&](unsigned char* into, std::size_t count) {
                         while (count > 0) {
                           const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
                           DWORD got = 0;
                           if (!ReadFile(handle, into, ask, &got, nullptr) || got == 0) return false;
                           into += got;
                           count -= got;
                         }
                         return true;
                       });
}

}  // namespace

FileBytes readRegularFile(const std::string& path, std::size_t maxBytes) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return refused(FileReadStatus::kCannotOpen,
                   "cannot open it (error " + std::to_string(GetLastError()) + ")");
  }
  FileBytes file = readOpenFile(handle, maxBytes);
  CloseHandle(handle);
  return file;
}

#else

FileBytes readOpenFile(int fd, std::size_t maxBytes) {
  struct stat status;
  if (fstat(fd, &status) != 0) return refused(FileReadStatus::kReadFailed, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) {
    return refused(FileReadStatus::kNotRegular, std::string("not a regular file but ") +
                                                    fileKindOf(status.st_mode));
  }
  return readKnownSize(static_cast<std::size_t>(status.st_size), maxBytes,
                       [&](unsigned char* into, std::size_t count) {
                         while (count > 0) {
                           const ssize_t got = read(fd, into, count);
                           if (got < 0 && errno == EINTR) continue;
                           if (got <= 0) return false;
                           into += got;
                           count -= static_cast<std::size_t>(got);
                         }
                         return true;
                       });
}

}  // namespace

const char* fileKindOf(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

FileBytes readRegularFile(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refused(FileReadStatus::kCannotOpen, std::strerror(errno));
  FileBytes file = readOpenFile(fd, maxBytes);
  close(fd);
  return file;
}

#endif

}  // namespace montaja
