#pragma once
// Replacing the output file so that a reader, a failure or a killed run
// never sees it half written: the bytes go to a temporary file beside the
// output, which then takes the output's name in one step.

#include <string>
#include <vector>

namespace montaja {

// Writes `bytes` over the file at `path`: `path` is either untouched or
// complete. An existing output keeps its permission bits; where `path` is a
// symbolic link, the file it names is replaced and the link stays. Where the
// file system allows (and `allowUnnamed`), the temporary file has no name
// until the moment it is renamed, so a killed run leaves nothing behind.
// Returns false with the reason in `error`.
bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error, bool allowUnnamed = true);

}  // namespace montaja
