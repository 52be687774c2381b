#pragma once
// The colour profile a picture file carries, read from the file's bytes
// before any decoder runs: JPEG APP2 "ICC_PROFILE" chunks reassembled in
// order, PNG iCCP (an sRGB chunk means sRGB), TIFF tag 34675 of the first
// directory, WebP ICCP.

#include <cstddef>
#include <string>
#include <vector>

#include "compose/imaging/picture_header.h"

namespace montaja {

struct EmbeddedProfile {
  enum Kind { kNone, kSrgb, kIcc } kind = kNone;
  std::vector<unsigned char> icc;  // the profile's bytes, for kIcc
  std::string problem;             // why a profile the file has could not be read
};

EmbeddedProfile embeddedProfile(const unsigned char* file, std::size_t count,
                                const PictureHeader& header);

}  // namespace montaja
