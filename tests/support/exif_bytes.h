#pragma once
// Hand-made EXIF blocks for the decoder and loader tests: an APP1 payload ("Exif", two
// zero bytes, then a TIFF structure in either byte order) and the JPEG bytes
// that carry it.

#include <cstdint>
#include <string>

namespace montaja::test {

class ExifPayload {
 public:
  // Writes the identifier, the byte-order mark, the magic 42 and the offset
  // of IFD0 (8: right after this header).
  explicit ExifPayload(bool littleEndian, std::uint32_t ifd0Offset = 8);

  ExifPayload& u16(std::uint32_t value);
  ExifPayload& u32(std::uint32_t value);
  ExifPayload& raw(const std::string& bytes);
  ExifPayload& entry(std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                     std::uint32_t valueField);
  // Format 3, count 1, the value in the first two bytes of the value field.
  ExifPayload& shortEntry(std::uint16_t tag, std::uint16_t value);

  // TIFF offset (counted from the byte-order mark) of the next byte written.
  std::uint32_t offset() const { return static_cast<std::uint32_t>(bytes_.size() - 6); }
  const std::string& bytes() const { return bytes_; }

 private:
  bool littleEndian_;
  std::string bytes_;
};

// FF E1, the big-endian length word (payload + 2 unless given), the payload.
std::string app1Segment(const std::string& payload, int lengthWord = -1);

// FF D8, an APP1 segment holding `payload` (length word payload + 2 unless
// given), FF D9.
std::string jpegWithApp1(const std::string& payload, int lengthWord = -1);

// `jpeg` (a whole JPEG file) with an APP1 segment holding `payload` put
// right after its start marker.
std::string insertApp1(const std::string& jpeg, const std::string& payload);

// A payload whose IFD0 holds one orientation entry (format 3, count 1).
std::string orientationPayload(bool littleEndian, std::uint16_t orientation);

}  // namespace montaja::test
