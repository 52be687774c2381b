/*
 * Decides from the output's file name alone whether a page can be saved, asking the library only
 * when namesJpeg refuses the name.
 */
#include "compose/page/can_write_page.h"

#include "compose/codecs/library_codecs.h"
#include "compose/page/jpeg_encode.h"

namespace montaja {

bool canWritePage(const std::string& outputPath) {
#ifdef _WIN32
  // On Windows, either slash ends a folder.
  const auto separator = outputPath.find_last_of("/\\");
#else
  const auto separator = outputPath.find_last_of('/');
#endif
  const std::string name =
      separator == std::string::npos ? outputPath : outputPath.substr(separator + 1);
  return namesJpeg(name) || libraryHasWriter(name);
}

}  // namespace montaja
