#include "compose/codecs/library_versions.h"

#include <json/version.h>
#include <lcms2.h>
#include <png.h>

#include <cstdio>
#include <opencv2/core/utility.hpp>

// jpeglib.h needs the FILE and size_t it names declared first.
#include <jpeglib.h>

#define MONTAJA_TEXT(x) #x
#define MONTAJA_EXPANDED_TEXT(x) MONTAJA_TEXT(x)

namespace montaja {

std::string libraryVersions() {
  // lcms2 encodes its version as MAJOR * 1000 + MINOR * 10 (+ PATCH).
  const int lcms = cmsGetEncodedCMMversion();
  std::string lines;
  lines += "libjpeg-turbo " MONTAJA_EXPANDED_TEXT(LIBJPEG_TURBO_VERSION) "\n";
  lines += std::string("libpng ") + png_get_libpng_ver(nullptr) + "\n";
  lines += "OpenCV " + cv::getVersionString() + "\n";
  lines += "lcms2 " + std::to_string(lcms / 1000) + "." + std::to_string(lcms % 1000 / 10);
  if (lcms % 10) lines += "." + std::to_string(lcms % 10);
  lines += "\n";
  lines += "jsoncpp " JSONCPP_VERSION_STRING "\n";
  return lines;
}

}  // namespace montaja
