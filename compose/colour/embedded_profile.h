#pragma once
// The colour profile a picture file carries, read from the file's bytes
// before any decoder runs: JPEG APP2 "ICC_PROFILE" chunks reassembled in
// order, PNG iCCP (an sRGB chunk means sRGB), TIFF tag 34675 of the first
// directory, WebP ICCP; at most 16 MiB. With it, the colour model the file
// stores its pixels in, which the profile must be made for.

#include <cstddef>
#include <string>
#include <vector>

#include "compose/decode/picture_header.h"

namespace montaja {

struct EmbeddedProfile {
  enum Kind { kNone, kSrgb, kIcc } kind = kNone;
  std::vector<unsigned char> icc;  // the profile's bytes, for kIcc
  std::string problem;             // why a profile the file has could not be read
  // From the file's header; a HEIF reader gives its chroma (monochrome is
  // grey). A profile of another colour space is not honoured.
  StoredColour stored = StoredColour::kUnknown;
};

EmbeddedProfile embeddedProfile(const unsigned char* file, std::size_t count,
                                const PictureHeader& header);

}  // namespace montaja
