#include "compose/decode/exif_orientation.h"

#include <cstring>
#include <optional>

namespace montaja {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kExifDirectoryTag = 0x8769;
constexpr std::uint16_t kGpsDirectoryTag = 0x8825;
constexpr std::uint16_t kShortFormat = 3;
// TIFF offsets count from the byte-order mark, 6 bytes into the segment.
constexpr std::uint64_t kTiffStart = 6;

// The Exif segment: from the identifier to the end of the trimmed JPEG data.
// Positions are 64-bit so that no stored offset or count can wrap; callers
// check every position against `length` before reading.
struct Segment {
  const unsigned char* data;
  std::uint64_t length;
  bool littleEndian;

  std::uint16_t u16(std::uint64_t at) const {
    const unsigned char* p = data + at;
    return littleEndian ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                        : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  std::uint32_t u32(std::uint64_t at) const {
    const std::uint32_t first = u16(at), second = u16(at + 2);
    return littleEndian ? (second << 16 | first) : (first << 16 | second);
  }
  // Whether a directory of `entries` 12-byte entries (with its count word
  // and next-directory link) at `at` lies within the segment.
  bool holdsDirectory(std::uint64_t at, std::uint16_t entries) const {
    return at + 6 + 12 * static_cast<std::uint64_t>(entries) <= length;
  }
};

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t format = 0;
  std::uint32_t count = 0;
  std::uint32_t valueField = 0;
  std::uint32_t valuesRead = 0;  // formats 1 to 5 only
  std::uint64_t valuesAt = 0;    // segment position of the first value
};

// Size of one value of a format whose values are read; 0 for the formats
// that are accepted without values (7, 9, 10); nullopt for the others.
std::optional<std::uint64_t> valueSize(std::uint16_t format) {
  switch (format) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 4;
    case 5:
      return 8;
    case 7:
    case 9:
    case 10:
      return 0;
    default:
      return std::nullopt;
  }
}

// The entry at `at`, or nullopt when it is ignored: it does not fit, its
// format is unknown, or its values do not end within the segment.
std::optional<Entry> readEntry(const Segment& segment, std::uint64_t at) {
  if (at + 12 > segment.length) return std::nullopt;
  Entry entry;
  entry.tag = segment.u16(at);
  entry.format = segment.u16(at + 2);
  entry.count = segment.u32(at + 4);
  entry.valueField = segment.u32(at + 8);
  const std::optional<std::uint64_t> size = valueSize(entry.format);
  if (!size) return std::nullopt;
  if (*size == 0) return entry;
  const std::uint64_t bytes = entry.count * *size;
  // Up to four bytes of values sit in the value field itself, in file order.
  entry.valuesAt = bytes <= 4 ? at + 8 : entry.valueField + kTiffStart;
  if (entry.valuesAt + bytes > segment.length) return std::nullopt;
  entry.valuesRead = entry.count;
  return entry;
}

struct Ifd0 {
  std::optional<std::uint64_t> exif;
  std::optional<std::uint64_t> gps;
};

// Walks IFD0 at `at` (known to fit): takes the orientation and the
// positions of the two sub-directories, each from its last usable entry.
Ifd0 walkIfd0(const Segment& segment, std::uint64_t at, ExifFields& fields) {
  Ifd0 found;
  const std::uint16_t entries = segment.u16(at);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::optional<Entry> entry = readEntry(segment, at + 2 + 12 * i);
    if (!entry) continue;
    if (entry->tag == kOrientationTag && entry->format == kShortFormat && entry->valuesRead > 0) {
      fields.orientation = segment.u16(entry->valuesAt);
    } else if (entry->tag == kExifDirectoryTag) {
      found.exif = entry->valueField + kTiffStart;
    } else if (entry->tag == kGpsDirectoryTag) {
      found.gps = entry->valueField + kTiffStart;
    }
  }
  return found;
}

// Index just past the last FF D9 pair, or 0 when there is none.
std::uint64_t endOfJpeg(const unsigned char* bytes, std::uint64_t count) {
  for (std::uint64_t i = count - 1; i > 0; --i) {
    if (bytes[i - 1] == 0xFF && bytes[i] == 0xD9) return i + 1;
  }
  return 0;
}

// Index of the first FF E1 pair within the first `end` bytes, or nullopt.
// A plain byte search, not a walk over the JPEG segments.
std::optional<std::uint64_t> findApp1(const unsigned char* bytes, std::uint64_t end) {
  if (end < 2) return std::nullopt;
  // Only FF bytes can start the pair: memchr skips to each of them.
  const unsigned char* const last = bytes + end - 1;  // an FF here has no pair
  for (const unsigned char* at = bytes; at < last; ++at) {
    at = static_cast<const unsigned char*>(std::memchr(at, 0xFF, last - at));
    if (!at) return std::nullopt;
    if (at[1] == 0xE1) return at - bytes;
  }
  return std::nullopt;
}

ExifStatus readSegment(Segment segment, ExifFields& fields) {
  static const unsigned char kIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (segment.length < 6 || std::memcmp(segment.data, kIdentifier, 6) != 0) {
    return ExifStatus::NoExifSegment;
  }
  if (segment.length < 14) return ExifStatus::Malformed;
  const unsigned char first = segment.data[6], second = segment.data[7];
  if (first != second || (first != 'I' && first != 'M')) return ExifStatus::UnknownByteOrder;
  segment.littleEndian = first == 'I';
  fields.littleEndian = segment.littleEndian;
  if (segment.u16(8) != 42) return ExifStatus::Malformed;

  const std::uint64_t ifd0 = segment.u32(10) + kTiffStart;
  if (ifd0 + 2 > segment.length) return ExifStatus::Malformed;
  if (!segment.holdsDirectory(ifd0, segment.u16(ifd0))) return ExifStatus::Malformed;
  const Ifd0 found = walkIfd0(segment, ifd0, fields);

  // Nothing is kept from the sub-directories, but whether they fit decides
  // the status.
  if (found.exif && *found.exif + 4 <= segment.length &&
      !segment.holdsDirectory(*found.exif, segment.u16(*found.exif))) {
    return ExifStatus::Malformed;
  }
  if (!found.gps || *found.gps + 4 > segment.length) return ExifStatus::Parsed;
  if (!segment.holdsDirectory(*found.gps, segment.u16(*found.gps))) return ExifStatus::Malformed;
  return ExifStatus::Parsed;
}

}  // namespace

ExifStatus readExifOrientation(const unsigned char* bytes, std::uint32_t count,
                               ExifFields& fields) {
  fields = ExifFields();
  if (count < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return ExifStatus::NotJpeg;
  const std::uint64_t end = endOfJpeg(bytes, count);
  if (end == 0) return ExifStatus::NotJpeg;

  const std::optional<std::uint64_t> app1 = findApp1(bytes, end);
  if (!app1 || *app1 + 4 > end) return ExifStatus::NoExifSegment;
  const std::uint64_t declared =
      static_cast<std::uint64_t>(bytes[*app1 + 2]) << 8 | bytes[*app1 + 3];
  if (*app1 + 2 + declared > end || declared < 16) return ExifStatus::Malformed;

  const std::uint64_t start = *app1 + 4;
  return readSegment(Segment{bytes + start, end - start, false}, fields);
}

}  // namespace montaja
