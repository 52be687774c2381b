#pragma once
// The names of the temporary files written beside an output before they
// take its name: ".montaja-HOST-PID-TAG". A run killed before the rename
// leaves one behind; a later run on the same host removes it once its
// process is gone. Several hosts write into one shared folder at once, so
// a name says whose it is, and nothing else is ever touched.

#include <string>

namespace montaja {

// ".montaja-HOST-": the stem of every temporary name this host gives. Bytes
// of the host name that are not letters, digits, '.' or '_' are written as
// %XX, so that a name tells its host and process apart without doubt.
std::string hostStem(const std::string& hostName);

// The stem of the names process `pid` on that host gives: ".montaja-HOST-PID-".
std::string processStem(const std::string& hostStem, unsigned long pid);

// Whether `name` is a temporary name given on the host of `hostStem`
// (the stem, a process id and a tag of letters and digits), with the
// process id in `pid`.
bool temporaryNameOf(const std::string& name, const std::string& hostStem, unsigned long& pid);

}  // namespace montaja
