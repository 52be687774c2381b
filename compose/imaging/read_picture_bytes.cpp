#include "compose/imaging/read_picture_bytes.h"

#include <cstdio>
#include <new>

namespace montaja {

PictureBytes readPictureBytes(const std::string& path) {
  PictureBytes bytes;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return bytes;
  bytes.outcome = PictureBytes::Outcome::ReadFailed;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return bytes;
  const long end = std::ftell(file.get());
  if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return bytes;
  bytes.size = static_cast<std::uint32_t>(end);
  bytes.data.reset(new (std::nothrow) unsigned char[bytes.size]);
  if (bytes.data && std::fread(bytes.data.get(), 1, bytes.size, file.get()) != bytes.size) {
    return bytes;
  }
  bytes.outcome = PictureBytes::Outcome::Read;
  return bytes;
}

}  // namespace montaja
