#include "compose/page/can_write_page.h"

#include "compose/imaging/library_codecs.h"
#include "compose/page/jpeg_encode.h"

namespace montaja {

bool canWritePage(const std::string& outputPath) {
  return namesJpeg(outputPath) || libraryHasWriter(outputPath);
}

}  // namespace montaja
