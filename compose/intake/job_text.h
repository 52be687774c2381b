#pragma once
#include <cstddef>
#include <string>

namespace montaja {

// A page with 100,000 elements is about 7 MB; anything far larger is not a
// page, and parsing it would take minutes and gigabytes.
constexpr std::size_t kMaxJobFileBytes = 16u << 20;

// The reason readJobText gives for a UTF-16 job, which says what to do.
inline constexpr char kUtf16Job[] = "the job file is UTF-16 text; save it as UTF-8";

// The job file's text up to its first NUL byte, without the UTF-8
// byte-order mark an editor may have put first. False, with the reason in
// `error`, when the path is not a regular file of at most kMaxJobFileBytes
// that can be read whole, or when the text is UTF-16 (kUtf16Job): a
// byte-order mark FF FE or FE FF, or its first four bytes alternating
// between NUL and others. Memory running out throws std::bad_alloc, as the
// text's own allocation would: that is no fault of the file.
bool readJobText(const std::string& path, std::string& text, std::string& error);

}  // namespace montaja
