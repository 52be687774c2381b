#pragma once
// The whole content of a picture file, read once for every loading step:
// the size check, the decodes, the depth probe and the EXIF read.

#include <cstddef>
#include <memory>
#include <string>

namespace montaja {

struct PictureBytes {
  std::unique_ptr<unsigned char[]> data;  // null: the bytes could not be had
  std::size_t size = 0;
};

// Reads the file at `path` whole. No bytes when it cannot be opened, its
// size cannot be told, it is empty or larger than an int can count (what
// OpenCV decodes from memory), no buffer can be had or fewer bytes arrive.
PictureBytes readPictureBytes(const std::string& path);

}  // namespace montaja
