#pragma once
// The picture size a file's header declares, read before any decoder runs:
// a header claiming billions of pixels must be refused before the decoder
// allocates for it (OpenCV's own ceiling is 2^30 pixels, which at 16 bits
// and four channels is 8 GiB).

#include <cstddef>
#include <string>

namespace montaja {

// The most pixels a picture may declare: the ceiling of the renderers'
// working images, so that no picture is refused that a box could hold.
constexpr long long kMaxPicturePixels = 1LL << 28;

struct DeclaredSize {
  bool known = false;  // false: not PNG, JPEG or BMP, or a header cut short
  long long width = 0;
  long long height = 0;
};

// Width and height from a PNG IHDR chunk, the first JPEG SOFn segment or a
// BMP info header (height as a magnitude: negative ones are top-down).
DeclaredSize readDeclaredSize(const std::string& path);

// The same, from a file's bytes held in memory.
DeclaredSize readDeclaredSize(const unsigned char* file, std::size_t count);

// True when the header is read and declares more than kMaxPicturePixels.
bool declaresTooManyPixels(const std::string& path);
bool declaresTooManyPixels(const unsigned char* file, std::size_t count);

}  // namespace montaja
