/*
 * Reads a picture file whole into one heap buffer sized by seeking to its end. Any failure gives
 * an empty PictureBytes, so callers need only test data.
 */
#include "compose/imaging/read_picture_bytes.h"

#include <climits>
#include <cstdio>
#include <new>

namespace montaja {

PictureBytes readPictureBytes(const std::string& path) {
  PictureBytes bytes;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return bytes;
  const long end = std::ftell(file.get());
  // ftell's -1 on failure is refused here, together with empty files.
  if (end <= 0 || end > INT_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0) return bytes;
  // Not zeroed: every byte is overwritten by the read.
  bytes.data.reset(new (std::nothrow) unsigned char[end]);
  bytes.size = static_cast<std::size_t>(end);
  if (bytes.data && std::fread(bytes.data.get(), 1, bytes.size, file.get()) != bytes.size) {
    bytes.data.reset();
  }
  // A failed allocation or short read thus never leaves a nonzero size beside null data.
  if (!bytes.data) bytes.size = 0;
  return bytes;
}

}  // namespace montaja
