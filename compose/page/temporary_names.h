#pragma once
// The names of the temporary files written beside an output before they
// take its name: ".montaja-HOST-SCOPE-PID-START-TAG". A run killed before
// the rename leaves one behind; a later run removes it once it is sure the
// process that wrote it is gone. Several hosts, and containers that share a
// host name, write into one shared folder at once, so a name says whose it
// is: the host, the scope its process ids are counted in (the machine's
// boot and the PID namespace), the process id and the process's start time
// (ids are reused). Nothing else is ever touched.

#include <string>

namespace montaja {

// ".montaja-HOST-": bytes of the host name that are not letters, digits,
// '.' or '_' are written as %XX, so that a name tells its host apart
// without doubt.
std::string hostStem(const std::string& hostName);

// ".montaja-HOST-SCOPE-": the stem of every name given in that scope on
// that host. A scope is letters and digits.
std::string scopeStem(const std::string& hostStem, const std::string& scope);

// The stem of the names a process gives: ".montaja-HOST-SCOPE-PID-START-".
std::string processStem(const std::string& scopeStem, unsigned long pid,
                        unsigned long long start);

// Whether `name` is a temporary name given under `scopeStem` (the stem, a
// process id, a start time and a tag of letters and digits), with the
// process id in `pid` and its start time in `start`.
bool temporaryNameOf(const std::string& name, const std::string& scopeStem, unsigned long& pid,
                     unsigned long long& start);

}  // namespace montaja
