#pragma once
#include <cstddef>
#include <string>

namespace montaja {

// A page with 100,000 elements is about 7 MB; anything far larger is not a
// page, and parsing it would take minutes and gigabytes.
constexpr std::size_t kMaxJobFileBytes = 16u << 20;

// The job file's text up to its first NUL byte. False, with the reason in
// `error`, when the path is not a regular file of at most kMaxJobFileBytes
// that can be read whole. Memory running out throws std::bad_alloc, as the
// text's own allocation would: that is no fault of the file.
bool readJobText(const std::string& path, std::string& text, std::string& error);

}  // namespace montaja
