/*
 * Builds EXIF APP1 payloads byte by byte. ExifPayload appends 16- and 32-bit values in the byte
 * order fixed at construction, after the identifier and TIFF header its constructor writes. The
 * free functions wrap a finished payload in an APP1 segment, and set that segment either between a
 * bare start and end marker or inside a real JPEG.
 */
#include "tests/support/exif_bytes.h"

namespace montaja::test {
namespace {

// Only the low 16 bits are kept, so a length word above 65535 wraps.
std::string bigEndian16(std::uint32_t value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

}  // namespace

std::string app1Segment(const std::string& payload, int lengthWord) {
  // A negative lengthWord asks for the true length: the payload plus the two bytes of the length
  // word itself, so a 20-byte payload gives 22.
  const std::uint32_t length =
      lengthWord < 0 ? static_cast<std::uint32_t>(payload.size() + 2) : lengthWord;
  return "\xFF\xE1" + bigEndian16(length) + payload;
}

ExifPayload::ExifPayload(bool littleEndian, std::uint32_t ifd0Offset)
    : littleEndian_(littleEndian) {
  // The pointer-and-count form keeps both zero bytes, which a plain literal would cut off at the
  // first one.
  bytes_.assign("Exif\0\0", 6);
  raw(littleEndian ? "II" : "MM").u16(42).u32(ifd0Offset);
}

ExifPayload& ExifPayload::u16(std::uint32_t value) {
  const char low = static_cast<char>(value & 0xFF), high = static_cast<char>(value >> 8 & 0xFF);
  bytes_ += littleEndian_ ? std::string{low, high} : std::string{high, low};
  return *this;
}

ExifPayload& ExifPayload::u32(std::uint32_t value) {
  // Built from two u16 calls, so 0x00010002 comes out as 02 00 01 00 little-endian and 00 01 00 02
  // big-endian.
  return littleEndian_ ? u16(value & 0xFFFF).u16(value >> 16)
                       : u16(value >> 16).u16(value & 0xFFFF);
}

ExifPayload& ExifPayload::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

ExifPayload& ExifPayload::entry(std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                                std::uint32_t valueField) {
  return u16(tag).u16(format).u32(count).u32(valueField);
}

ExifPayload& ExifPayload::shortEntry(std::uint16_t tag, std::uint16_t value) {
  // Type 3 (SHORT), count 1, then the value padded with a zero word to fill the 4-byte value
  // field.
  return u16(tag).u16(3).u32(1).u16(value).u16(0);
}

std::string jpegWithApp1(const std::string& payload, int lengthWord) {
  return "\xFF\xD8" + app1Segment(payload, lengthWord) + "\xFF\xD9";
}

std::string insertApp1(const std::string& jpeg, const std::string& payload) {
  // The first two bytes are taken as the start marker, so the new segment becomes the file's first
  // segment.
  return jpeg.substr(0, 2) + app1Segment(payload, -1) + jpeg.substr(2);
}

std::string orientationPayload(bool littleEndian, std::uint16_t orientation) {
  // IFD0 is an entry count of 1, the orientation entry and a zero next-IFD offset, placed at
  // offset 8 where the constructor's default points.
  return ExifPayload(littleEndian).u16(1).shortEntry(0x0112, orientation).u32(0).bytes();
}

}  // namespace montaja::test
