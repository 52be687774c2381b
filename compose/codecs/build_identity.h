#pragma once
// What tells one build of montaja and its codecs modules from any other: the
// executable loads only a module that carries its own identity, never one
// of another build (an older install, a copy left in a shared folder),
// whose code may not match the table it hands over. Made anew whenever a
// source of any of them changes, and kept in an ELF section of its own,
// ".montaja_identity", where montaja reads a module's before loading it
// (module_identity.h).

namespace montaja {

extern const char kBuildIdentity[];

}  // namespace montaja
