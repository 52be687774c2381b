#pragma once
// Whether a page can be saved under a file name: by the letters and digits
// after the last dot of the file's own name (never a folder's), in any case,
// as cv::haveImageWriter reads them. Names the direct JPEG encoder takes are
// answered without the library's codecs, so that a JPEG page never loads
// them; any other name asks them, and throws what libraryHasWriter throws.

#include <string>

namespace montaja {

bool canWritePage(const std::string& outputPath);

}  // namespace montaja
