#pragma once
// Replacing the output file so that a reader, a failure or a killed run
// never sees it half written: the bytes go to a temporary file beside the
// output, which then takes the output's name in one step.

#include <string>
#include <vector>

namespace montaja {

// Writes `bytes` over the file at `path`: `path` is either untouched or
// complete, and complete on disk (data and folder synced) once this
// returns true. An existing output keeps its permission bits; where `path`
// is a symbolic link, the file it names is replaced and the link stays,
// but a link in a sticky folder is followed only when it is the folder
// owner's or this user's. Only a regular file is replaced: an output that
// is, or whose link names, a device, FIFO, socket or folder is refused.
// Where the file system allows (and `allowUnnamed`), the temporary file has
// no name until the moment it is renamed; otherwise it is named for this
// host and process (temporary_names.h), and the files that runs killed on
// this host left in the folder are removed first. Returns false with the
// reason in `error`.
bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error, bool allowUnnamed = true);

// Whether replaceFile could make its temporary file beside the output,
// tried the same way and removed at once, so that a page whose folder is
// missing or cannot be written to is refused before it is composed, with
// the line its save would give. True also where the output's link cannot
// be followed: the save says so.
bool canWriteBeside(const std::string& path, std::string& error);

}  // namespace montaja
