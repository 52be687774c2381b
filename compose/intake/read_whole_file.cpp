/*
 * Reads a regular file in a single read sized by fstat and returns its bytes up to the first NUL,
 * or empty on any failure.
 */
#include "compose/intake/read_whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace montaja {

std::string readWholeFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       std::fclose);
  struct stat status;
  // Directories open on some systems but report nonsense sizes.
  if (!file || fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::string();
  }
  std::string bytes(static_cast<size_t>(status.st_size), '\0');
  // An empty regular file gives a zero-length read that matches its size, so it also comes back
  // empty.
  if (std::fread(&bytes[0], 1, bytes.size(), file.get()) != bytes.size()) return std::string();
  bytes.resize(std::strlen(bytes.c_str()));
  return bytes;
}

}  // namespace montaja
