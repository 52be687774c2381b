#pragma once
// Reads the orientation stored in the EXIF block of a JPEG file held in
// memory. A small self-contained parser of the TIFF structure inside the
// first APP1 segment; reads only inside the given bytes, whatever they hold.

#include <cstdint>

namespace montaja {

enum class ExifStatus : int {
  Parsed = 0,
  NotJpeg = 1982,           // under 4 bytes, no FF D8 start or no FF D9 end marker
  NoExifSegment = 1983,     // no FF E1 marker, or no Exif identifier after it
  UnknownByteOrder = 1984,  // byte-order mark neither II nor MM
  Malformed = 1985,         // a length, position or entry count does not fit
};

// Only the orientation is used; the other tags of the three directories are
// walked for the size checks that decide the status but not kept.
struct ExifFields {
  std::uint16_t orientation = 0;  // 0 when no usable orientation entry exists
  bool littleEndian = false;      // II (true) or MM (false)
};

// Clears `fields`, then fills them from `bytes`. Fields are meaningful only
// when the result is Parsed. The status depends on IFD0 and on the EXIF and
// GPS sub-directories fitting into the data; the next-directory link (the
// thumbnail's) is never followed.
ExifStatus readExifOrientation(const unsigned char* bytes, std::uint32_t count, ExifFields& fields);

}  // namespace montaja
