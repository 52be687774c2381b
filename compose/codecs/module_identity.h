#pragma once
// A codecs module's build identity, read from its file before it is
// loaded: loading runs the module's code (its static constructors, and
// those of the libraries it needs), which a module of another build must
// never get to do. The identity is the content of the module's
// ".montaja_identity" ELF section (build_identity.h).

#include <string>

namespace montaja {

// Whether the file open as `fd` is an ELF file of this machine's class,
// byte order and architecture. The loader refuses any other file from its
// header, before any of it runs, and says why in its own words.
bool isElfOfThisMachine(int fd);

// The identity in such a file; false where it has no such section (a
// module of a build from before identities were kept so, say), or one
// longer than any identity.
bool readModuleIdentity(int fd, std::string& identity);

}  // namespace montaja
