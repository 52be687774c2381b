#pragma once
// The whole content of a picture file, for the EXIF read.

#include <cstdint>
#include <memory>
#include <string>

namespace montaja {

struct PictureBytes {
  enum class Outcome { Read, OpenFailed, ReadFailed };
  Outcome outcome = Outcome::OpenFailed;
  // Null when no buffer of that size could be had (the file was still
  // readable); the EXIF read then counts as "not a JPEG".
  std::unique_ptr<unsigned char[]> data;
  std::uint32_t size = 0;
};

// Opens `path` for binary reading and reads as many bytes as its size,
// taken as a 32-bit unsigned count. ReadFailed when fewer bytes arrive or
// the size cannot be told.
PictureBytes readPictureBytes(const std::string& path);

}  // namespace montaja
