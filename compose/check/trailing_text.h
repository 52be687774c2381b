#pragma once
// Text after a job's root value, which the job reader ignores: a second
// job pasted in, or a closing brace too many.

#include <cstddef>
#include <string>

namespace montaja {

// The offset of the first byte after `end` (where the root value ends)
// that is neither white space nor a comment; npos when there is none.
std::size_t trailingText(const std::string& text, std::size_t end);

}  // namespace montaja
