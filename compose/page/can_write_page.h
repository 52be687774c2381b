#pragma once
// Whether a page can be saved under a file name: the answer of
// cv::haveImageWriter, which reads the letters and digits after the name's
// last dot (even one in a folder's name), in any case. Names the direct JPEG
// encoder takes are answered without the library's codecs, so that a JPEG
// page never loads them; any other name asks them, and throws what
// libraryHasWriter throws.

#include <string>

namespace montaja {

bool canWritePage(const std::string& outputPath);

}  // namespace montaja
