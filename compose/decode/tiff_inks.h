#pragma once
// A CMYK TIFF's inks through the image library's decoder, which otherwise
// mixes them to RGB by a plain formula before anyone sees them: the first
// directory written anew, calling the four samples red, green, blue and
// associated alpha, which the decoder hands over as stored (red first).

#include <cstddef>
#include <vector>

namespace montaja {

// The file's bytes with that directory appended and named first, or empty
// when the picture is no classic TIFF of four interleaved 8- or 16-bit
// unsigned CMYK samples a pixel and nothing else.
std::vector<unsigned char> tiffInksAsColour(const unsigned char* file, std::size_t count);

}  // namespace montaja
