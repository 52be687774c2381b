// montaja-heif.so's entry point; the rest of the module is HEIF reading
// (heif_picture.cpp) and the build's identity (module_identity.cpp), built
// with hidden symbols.

#include "compose/codecs/library_codecs_table.h"

extern "C" __attribute__((visibility("default"))) const montaja::HeifCodecTable*
montaja_heif_codecs() {
  static const montaja::HeifCodecTable table{&montaja::libraryHeifHeader,
                                             &montaja::libraryHeifDecode,
                                             &montaja::libraryHeifDecodeTiles,
                                             &montaja::libraryHeifProfile};
  return &table;
}
