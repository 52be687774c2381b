#pragma once
// Reading a whole file that somebody else supplied (a job file, a customer's
// picture). Only a regular file is read: a FIFO, socket, device or directory
// is refused without waiting on it, and the bytes come from the descriptor
// that was checked, never from a second open by name.

#include <cstddef>
#include <memory>
#include <string>

namespace montaja {

enum class FileReadStatus {
  kRead,
  kCannotOpen,  // missing, no permission, ...
  kNotRegular,  // a FIFO, socket, device or directory
  kTooLarge,    // more bytes than the caller's limit
  kNoMemory,
  kReadFailed,  // an I/O error, or the file shrank while read
};

struct FileBytes {
  FileReadStatus status = FileReadStatus::kCannotOpen;
  std::unique_ptr<unsigned char[]> data;  // set only when read (null for an empty file)
  std::size_t size = 0;                   // the file's size, also when too large
  std::string reason;                     // why it was not read, for a message
};

// Reads the file at `path` (in the platform's narrow encoding) whole when it
// is a regular file of at most `maxBytes` bytes.
FileBytes readRegularFile(const std::string& path, std::size_t maxBytes);

#ifndef _WIN32
// What a file of `mode` (a stat's st_mode) is when it is not a regular one,
// for a message: "a directory", "a FIFO", "a socket", "a device".
const char* fileKindOf(unsigned mode);
#endif

}  // namespace montaja
