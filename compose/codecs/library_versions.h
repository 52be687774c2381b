#pragma once
// The versions of the libraries montaja links, one "NAME VERSION" line each
// (newline-terminated), for --version: libjpeg-turbo, libpng, OpenCV, lcms2
// and jsoncpp. The runtime's version where the library reports one (libpng,
// OpenCV, lcms2), else the headers' the build was compiled against.
// libheif is left out: the Linux build would have to load its module to ask.

#include <string>

namespace montaja {

std::string libraryVersions();

}  // namespace montaja
