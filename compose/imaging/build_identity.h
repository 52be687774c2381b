#pragma once
// What tells one build of montaja and its codecs modules from any other: the
// executable loads only a module that carries its own identity, never one
// of another build (an older install, a copy left in a shared folder),
// whose code may not match the table it hands over. Made anew whenever a
// source of any of them changes.

namespace montaja {

extern const char kBuildIdentity[];

// The module's export that gives its identity.
inline constexpr char kBuildIdentitySymbol[] = "montaja_library_codecs_identity";
using BuildIdentityEntry = const char* (*)();

}  // namespace montaja
