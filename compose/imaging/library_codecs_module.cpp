// montaja-codecs.so's entry point; the rest of the module is the linked
// library codecs, built with hidden symbols.

#include "compose/imaging/build_identity.h"
#include "compose/imaging/library_codecs_table.h"

extern "C" __attribute__((visibility("default"))) const char* montaja_library_codecs_identity() {
  return montaja::kBuildIdentity;
}

extern "C" __attribute__((visibility("default"))) const montaja::LibraryCodecTable*
montaja_library_codecs() {
  static const montaja::LibraryCodecTable table{
      &montaja::libraryDecode,      &montaja::libraryEncode,     &montaja::libraryHasWriter,
      &montaja::libraryHeifHeader, &montaja::libraryHeifDecode, &montaja::libraryHeifProfile};
  return &table;
}
