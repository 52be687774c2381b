#include "compose/intake/job_text.h"

#include <cstring>
#include <new>

#include "compose/base/regular_file.h"

namespace montaja {
namespace {

// A byte-order mark, or ASCII text (JSON starts with some) of two bytes a
// character, either way round.
bool isUtf16(const unsigned char* bytes, std::size_t size) {
  if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    return true;
  }
  if (size < 4) return false;
  const bool nul[4] = {bytes[0] == 0, bytes[1] == 0, bytes[2] == 0, bytes[3] == 0};
  return nul[0] != nul[1] && nul[0] == nul[2] && nul[1] == nul[3];
}

}  // namespace

bool readJobText(const std::string& path, std::string& text, std::string& error) {
  const FileBytes file = readRegularFile(path, kMaxJobFileBytes);
  if (file.status == FileReadStatus::kNoMemory) throw std::bad_alloc();
  if (file.status != FileReadStatus::kRead) {
    error = "cannot read the job file: " + file.reason;
    return false;
  }
  if (isUtf16(file.data.get(), file.size)) {
    error = kUtf16Job;
    return false;
  }
  // JSON lets a reader ignore the mark; Windows editors write one.
  const bool marked = file.size >= 3 && std::memcmp(file.data.get(), "\xEF\xBB\xBF", 3) == 0;
  const char* bytes = reinterpret_cast<const char*>(file.data.get()) + (marked ? 3 : 0);
  const std::size_t size = file.size - (marked ? 3 : 0);
  text.assign(bytes, file.data ? strnlen(bytes, size) : 0);
  return true;
}

}  // namespace montaja
