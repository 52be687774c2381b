#include "compose/intake/job_text.h"

#include <cstring>
#include <new>

#include "compose/base/regular_file.h"

namespace montaja {

bool readJobText(const std::string& path, std::string& text, std::string& error) {
  const FileBytes file = readRegularFile(path, kMaxJobFileBytes);
  if (file.status == FileReadStatus::kNoMemory) throw std::bad_alloc();
  if (file.status != FileReadStatus::kRead) {
    error = "cannot read the job file: " + file.reason;
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(file.data.get());
  text.assign(bytes, bytes ? strnlen(bytes, file.size) : 0);
  return true;
}

}  // namespace montaja
