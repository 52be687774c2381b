#include "compose/imaging/picture_size_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace montaja {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool readExactly(std::FILE* file, unsigned char* into, std::size_t count) {
  return std::fread(into, 1, count, file) == count;
}

std::uint32_t bigEndian(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

std::int32_t littleEndian32(const unsigned char* at) {
  return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                   static_cast<std::uint32_t>(at[3]) << 24);
}

DeclaredSize sized(long long width, long long height) {
  DeclaredSize size;
  size.known = true;
  size.width = width;
  size.height = height < 0 ? -height : height;
  return size;
}

// After the 8-byte signature: length, "IHDR", width, height (big-endian).
DeclaredSize pngSize(std::FILE* file) {
  unsigned char chunk[16];
  if (!readExactly(file, chunk, sizeof chunk) || std::memcmp(chunk + 4, "IHDR", 4) != 0) return {};
  return sized(bigEndian(chunk + 8, 4), bigEndian(chunk + 12, 4));
}

// SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool isFrameMarker(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool standsAlone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The next marker code, skipping stray bytes and fill bytes as decoders
// do; -1 at the end of the file.
int nextMarker(std::FILE* file) {
  int byte = std::fgetc(file);
  while (byte != EOF && byte != 0xFF) byte = std::fgetc(file);
  while (byte == 0xFF) byte = std::fgetc(file);
  return byte == EOF ? -1 : byte;
}

// Walks the segments after SOI up to the first frame header; the scan data
// (SOS) or the end marker before one leaves the size unknown.
DeclaredSize jpegSize(std::FILE* file) {
  for (int marker = nextMarker(file); marker >= 0; marker = nextMarker(file)) {
    if (standsAlone(marker)) continue;
    if (marker == 0xD9 || marker == 0xDA || marker == 0xD8) return {};
    unsigned char length[2];
    if (!readExactly(file, length, 2) || bigEndian(length, 2) < 2) return {};
    if (isFrameMarker(marker)) {
      unsigned char frame[5];  // precision, height, width
      if (!readExactly(file, frame, sizeof frame)) return {};
      return sized(bigEndian(frame + 3, 2), bigEndian(frame + 1, 2));
    }
    if (std::fseek(file, static_cast<long>(bigEndian(length, 2)) - 2, SEEK_CUR) != 0) return {};
  }
  return {};
}

// After "BM" and the file header: the info header's size, then width and
// height, 16 bits each in the old 12-byte form, else 32 bits (signed).
DeclaredSize bmpSize(std::FILE* file) {
  unsigned char header[24];
  if (!readExactly(file, header, sizeof header)) return {};
  const unsigned char* info = header + 12;
  if (littleEndian32(info) == 12) {
    return sized(info[4] | info[5] << 8, info[6] | info[7] << 8);
  }
  return sized(littleEndian32(info + 4), littleEndian32(info + 8));
}

DeclaredSize declaredSize(std::FILE* file) {
  unsigned char head[8];
  if (!readExactly(file, head, 2)) return {};
  if (head[0] == 0xFF && head[1] == 0xD8) return jpegSize(file);
  if (head[0] == 'B' && head[1] == 'M') return bmpSize(file);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!readExactly(file, head + 2, 6) || std::memcmp(head, kPng, 8) != 0) return {};
  return pngSize(file);
}

bool tooMany(const DeclaredSize& size) {
  return size.known && size.height > 0 && size.width > kMaxPicturePixels / size.height;
}

}  // namespace

DeclaredSize readDeclaredSize(const std::string& path) {
  const File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  return file ? declaredSize(file.get()) : DeclaredSize();
}

DeclaredSize readDeclaredSize(const unsigned char* file, std::size_t count) {
  if (count == 0) return {};
  // Read through a stream over the bytes, so that both entry points walk
  // the header with the same code.
  const File stream(fmemopen(const_cast<unsigned char*>(file), count, "rb"), &std::fclose);
  return stream ? declaredSize(stream.get()) : DeclaredSize();
}

bool declaresTooManyPixels(const std::string& path) { return tooMany(readDeclaredSize(path)); }

bool declaresTooManyPixels(const unsigned char* file, std::size_t count) {
  return tooMany(readDeclaredSize(file, count));
}

}  // namespace montaja
