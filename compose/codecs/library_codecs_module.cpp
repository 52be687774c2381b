// montaja-codecs.so's entry point; the rest of the module is the linked
// library codecs and the build's identity (build_identity.h), built with
// hidden symbols.

#include "compose/codecs/library_codecs_table.h"

extern "C" __attribute__((visibility("default"))) const montaja::LibraryCodecTable*
montaja_library_codecs() {
  static const montaja::LibraryCodecTable table{&montaja::libraryDecode, &montaja::libraryEncode,
                                                &montaja::libraryHasWriter};
  return &table;
}
