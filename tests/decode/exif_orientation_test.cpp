/*
 * Tests readExifOrientation on hand-built JPEGs, each made by a ReaderCase builder from a
 * byte-order flag. The single test runs every case in both little-endian (II) and big-endian (MM)
 * order. It checks the status as a raw integer and, unless the case says kAny, the orientation
 * written into ExifFields. Cases are grouped as the in-list comments show: JPEG framing, the Exif
 * header, the orientation entry, and sub-directories reached through the EXIF and GPS pointer
 * tags. Several cases come in pairs that sit exactly at a boundary and one byte past it.
 */
#include "compose/decode/exif_orientation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/exif_bytes.h"

namespace montaja {
namespace {

using test::app1Segment;
using test::ExifPayload;
using test::jpegWithApp1;
using test::orientationPayload;

// Tag numbers are written through ExifPayload in the chosen byte order, so both orders present the
// same tags.
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr int kAny = -1;  // orientation not to be used (the status is not Parsed)

// status holds the expected ExifStatus as an int. orientation holds the expected field value, or
// kAny when the field is not checked.
struct ReaderCase {
  const char* name;
  std::function<std::string(bool littleEndian)> bytes;
  int status;
  int orientation;
};

// Overwrites with.size() bytes at offset at and keeps the length. Offsets count from the JPEG
// start: 6 begins the six-byte Exif identifier, so 11 is its last byte; 12 holds the byte-order
// mark and 14 the magic number.
std::string patched(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

// Just the TIFF-ordered bytes of a few 16-bit values, without any header.
std::string shorts(bool le, std::initializer_list<std::uint16_t> values) {
  // ExifPayload writes 14 bytes before the values: the 6-byte identifier and the 8-byte TIFF
  // header. substr(14) drops them.
  ExifPayload payload(le);
  for (std::uint16_t value : values) payload.u16(value);
  return payload.bytes().substr(14);
}

// The baseline: one APP1 holding an IFD0 with orientation 6. Most framing and header cases alter
// this file.
std::string oriented(bool le) { return jpegWithApp1(orientationPayload(le, 6)); }

// IFD0 (at TIFF offset 8) with an orientation 6 entry and one pointer entry,
// nothing after it: the payload is 44 bytes, the segment (end marker
// included) 46, so a directory at TIFF offset 36 has its count at the last
// two bytes.
std::string orientedWithPointer(bool le, std::uint16_t tag, std::uint16_t format,
                                std::uint32_t value) {
  // The caller picks the pointer's format and value, so one builder gives a sub-directory that
  // just fits (36), one a byte too far (37), and one whose offset wraps.
  return jpegWithApp1(ExifPayload(le)
                          .u16(2)
                          .shortEntry(kOrientation, 6)
                          .entry(tag, format, 1, value)
                          .u32(0)
                          .bytes());
}

const std::vector<ReaderCase>& readerCases() {
  // Built once as a function-local static; each builder runs afresh for each byte order. Refusals
  // expect 1982 for bytes that are not a whole JPEG, 1983 when the first APP1 found is missing or
  // not Exif, 1984 for a bad byte-order mark, and 1985 for structures running past the data.
  static const std::vector<ReaderCase> cases = {
      // JPEG framing
      {"fewer than four bytes", [](bool) { return std::string("\xFF\xD8\xFF", 3); }, 1982, 0},
      {"PNG signature", [](bool) { return std::string("\x89PNG\r\n\x1A\n\xFF\xD9", 10); }, 1982, 0},
      {"no end marker",
       [](bool le) {
         std::string j = oriented(le);
         // Dropping the last two bytes removes the FF D9 end marker.
         return j.substr(0, j.size() - 2);
       },
       1982, 0},
      {"bytes after the end marker ignored", [](bool le) { return oriented(le) + "\x12\xFF\xE1"; },
       0, 6},
      {"values after the end marker are outside the data",
       [](bool le) {
         // The TIFF part is 26 bytes (8 header, 2 count, 12 entry, 4 link), so the shorts at
         // offset 26 lie past FF D9. The reader's data stops there, so it reads no orientation and
         // expects 0.
         return jpegWithApp1(ExifPayload(le).u16(1).entry(kOrientation, 3, 3, 26).u32(0).bytes()) +
                shorts(le, {6, 6, 6});
       },
       0, 0},
      {"APP0 only",
       [](bool) {
         // A JFIF APP0 and the end marker, with no APP1 at all.
         return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xD9", 22);
       },
       1983, 0},
      {"FF E1 inside APP0 wins over the real APP1",
       [](bool le) {
         // An 8-byte APP0 whose body holds FF E1 00 10. The case expects that to be taken as the
         // APP1 and refused before the real segment is reached.
         return std::string("\xFF\xD8\xFF\xE0\x00\x08\xFF\xE1\x00\x10zz", 12) +
                app1Segment(orientationPayload(le, 6)) + "\xFF\xD9";
       },
       1983, 0},
      {"XMP APP1 before the Exif APP1",
       [](bool le) {
         // Only the first APP1 is examined, so an XMP segment ahead of it hides the Exif one.
         return "\xFF\xD8" + app1Segment(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)) +
                app1Segment(orientationPayload(le, 6)) + "\xFF\xD9";
       },
       1983, 0},
      {"identifier Exif 0 1",
       [](bool le) { return patched(oriented(le), 11, std::string("\1", 1)); }, 1983, 0},
      {"length word 15", [](bool le) { return jpegWithApp1(orientationPayload(le, 6), 15); }, 1985,
       kAny},
      {"length word 16 is only a plausibility test",
       [](bool le) { return jpegWithApp1(orientationPayload(le, 6), 16); }, 0, 6},
      {"length word reaching the end marker",
       [](bool le) { return jpegWithApp1(orientationPayload(le, 6), 32 + 4); }, 0, 6},
      {"length word one byte past the data",
       [](bool le) { return jpegWithApp1(orientationPayload(le, 6), 32 + 5); }, 1985, kAny},
      // Exif header
      {"byte order MI", [](bool le) { return patched(oriented(le), 12, "MI"); }, 1984, kAny},
      {"byte order IM", [](bool le) { return patched(oriented(le), 12, "IM"); }, 1984, kAny},
      {"magic 43", [](bool le) { return patched(oriented(le), 14, shorts(le, {43})); }, 1985, kAny},
      {"IFD0 offset past the end",
       [](bool le) { return jpegWithApp1(ExifPayload(le, 1000).u16(0).u32(0).bytes()); }, 1985,
       kAny},
      {"IFD0 offset wrapping in 32 bits",
       [](bool le) {
         // Offset 0xFFFFFFFA plus the bytes read after it wraps in 32 bits to a small number,
         // which an unchecked sum would accept.
         return jpegWithApp1(
             ExifPayload(le, 0xFFFFFFFA).u16(1).shortEntry(kOrientation, 6).u32(0).bytes());
       },
       1985, kAny},
      {"IFD0 count word cut by the end",
       [](bool le) { return jpegWithApp1(ExifPayload(le, 9).bytes()); }, 1985, kAny},
      {"IFD0 count past the end although the orientation fits",
       [](bool le) {
         // Count 3 claims three 12-byte entries, but only one is written. The directory overruns
         // even though the orientation entry itself fits, so the whole read is refused.
         return jpegWithApp1(ExifPayload(le).u16(3).shortEntry(kOrientation, 6).u32(0).bytes());
       },
       1985, kAny},
      {"IFD0 count 65535",
       [](bool le) {
         return jpegWithApp1(
             ExifPayload(le).u16(0xFFFF).shortEntry(kOrientation, 6).u32(0).bytes());
       },
       1985, kAny},
      {"IFD0 link ending in the end marker",
       [](bool le) {
         // The link is 2 written bytes plus FF D9 itself, which the reader counts as data. The
         // next case, a byte shorter, is refused.
         return jpegWithApp1(ExifPayload(le).u16(1).shortEntry(kOrientation, 6).u16(0).bytes());
       },
       0, 6},
      {"IFD0 link one byte short",
       [](bool le) {
         return jpegWithApp1(
             ExifPayload(le).u16(1).shortEntry(kOrientation, 6).raw(std::string(1, '\0')).bytes());
       },
       1985, kAny},
      // The orientation entry
      {"orientation 6", oriented, 0, 6},
      {"orientation of format 4",
       [](bool le) {
         // Format 4 is not accepted for orientation. The expected 0, not 77, shows the record is
         // cleared anyway.
         return jpegWithApp1(ExifPayload(le).u16(1).entry(kOrientation, 4, 1, 6).u32(0).bytes());
       },
       0, 0},
      {"orientation of unknown format 11",
       [](bool le) {
         // Built by hand to carry format 11, count 1, and value 6 in the first short of the value
         // field.
         return jpegWithApp1(
             ExifPayload(le).u16(1).u16(kOrientation).u16(11).u32(1).u16(6).u16(0).u32(0).bytes());
       },
       0, 0},
      {"orientation with count 0",
       [](bool le) {
         // Count 0 with a value present still yields no orientation.
         return jpegWithApp1(
             ExifPayload(le).u16(1).u16(kOrientation).u16(3).u32(0).u16(6).u16(0).u32(0).bytes());
       },
       0, 0},
      {"orientation values stored at an offset",
       [](bool le) {
         // Three shorts need 6 bytes, more than the 4-byte value field, so they sit at TIFF offset
         // 26, right after the link. The first one, 6, is used.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(1)
                                 .entry(kOrientation, 3, 3, 26)
                                 .u32(0)
                                 .u16(6)
                                 .u16(1)
                                 .u16(1)
                                 .bytes());
       },
       0, 6},
      {"orientation values ending in the end marker",
       [](bool le) {
         // Only two shorts are written, so the third falls on FF D9 and still counts as inside the
         // data.
         return jpegWithApp1(
             ExifPayload(le).u16(1).entry(kOrientation, 3, 3, 26).u32(0).u16(6).u16(1).bytes());
       },
       0, 6},
      {"orientation values one byte past the end",
       [](bool le) {
         // Starting at 27 instead of 26, the third short ends one byte past the marker. The
         // orientation is dropped rather than the read refused.
         return jpegWithApp1(
             ExifPayload(le).u16(1).entry(kOrientation, 3, 3, 27).u32(0).u16(6).u16(1).bytes());
       },
       0, 0},
      {"orientation offset wrapping in 32 bits",
       [](bool le) {
         // Offset plus 6 bytes wraps in 32 bits, which an unchecked sum would accept.
         return jpegWithApp1(
             ExifPayload(le).u16(1).entry(kOrientation, 3, 3, 0xFFFFFFFA).u32(0).bytes());
       },
       0, 0},
      {"orientation count whose byte size wraps in 32 bits",
       [](bool le) {
         // 0x80000000 shorts come to 2^32 bytes, which wraps to 0 in 32 bits.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(1)
                                 .u16(kOrientation)
                                 .u16(3)
                                 .u32(0x80000000)
                                 .u16(6)
                                 .u16(0)
                                 .u32(0)
                                 .bytes());
       },
       0, 0},
      {"later orientation counts",
       [](bool le) {
         // With two orientation entries, the later one's value is kept.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(2)
                                 .shortEntry(kOrientation, 3)
                                 .shortEntry(kOrientation, 6)
                                 .u32(0)
                                 .bytes());
       },
       0, 6},
      {"unusable later orientation is skipped",
       [](bool le) {
         // The later entry has format 4 and is skipped, so the earlier 6 stands.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(2)
                                 .shortEntry(kOrientation, 6)
                                 .entry(kOrientation, 4, 1, 3)
                                 .u32(0)
                                 .bytes());
       },
       0, 6},
      // Sub-directories
      {"orientation inside the EXIF directory is not taken",
       [](bool le) {
         // The pointed-to directory (TIFF 26) holds orientation 6, but only IFD0's orientation
         // counts, so the result stays 0.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(1)
                                 .entry(kExifPointer, 4, 1, 26)
                                 .u32(0)
                                 .u16(1)
                                 .shortEntry(kOrientation, 6)
                                 .u32(0)
                                 .bytes());
       },
       0, 0},
      {"EXIF directory whose entries do not fit",
       [](bool le) {
         // IFD0 ends at 8+2+24+4 = 38, where the EXIF directory starts. It claims 5 entries but
         // holds one, so it overruns and the whole read is refused.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(2)
                                 .shortEntry(kOrientation, 6)
                                 .entry(kExifPointer, 4, 1, 38)
                                 .u32(0)
                                 .u16(5)
                                 .shortEntry(0x8827, 100)
                                 .u32(0)
                                 .bytes());
       },
       1985, kAny},
      {"EXIF directory whose count ends at the end",
       [](bool le) { return orientedWithPointer(le, kExifPointer, 4, 36); }, 1985, kAny},
      {"EXIF pointer too near the end is skipped",
       [](bool le) { return orientedWithPointer(le, kExifPointer, 4, 37); }, 0, 6},
      {"EXIF pointer wrapping in 32 bits is skipped",
       [](bool le) { return orientedWithPointer(le, kExifPointer, 4, 0xFFFFFFFC); }, 0, 6},
      {"EXIF pointer of format 7 still points",
       [](bool le) { return orientedWithPointer(le, kExifPointer, 7, 36); }, 1985, kAny},
      {"EXIF pointer whose rational does not fit is ignored",
       [](bool le) { return orientedWithPointer(le, kExifPointer, 5, 36); }, 0, 6},
      {"GPS pointer past the end",
       [](bool le) { return orientedWithPointer(le, kGpsPointer, 4, 1000); }, 0, 6},
      {"GPS directory whose entries do not fit",
       [](bool le) {
         // The GPS directory at 38 claims 2 entries but holds one, so it overruns just like the
         // EXIF case.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(2)
                                 .shortEntry(kOrientation, 6)
                                 .entry(kGpsPointer, 4, 1, 38)
                                 .u32(0)
                                 .u16(2)
                                 .entry(0x0002, 5, 3, 0)
                                 .u32(0)
                                 .bytes());
       },
       1985, kAny},
      {"EXIF and GPS directories that fit",
       [](bool le) {
         // IFD0 ends at 8+2+36+4 = 50, where the EXIF directory starts. That directory spans
         // 2+24+4 = 30 bytes, so its rational runs from 80 to 88, where the GPS directory starts.
         // The GPS directory's 18 bytes end at 106, where its three rationals fill 24 bytes.
         // Everything fits, so orientation 8 is read.
         return jpegWithApp1(ExifPayload(le)
                                 .u16(3)
                                 .shortEntry(kOrientation, 8)
                                 .entry(kExifPointer, 4, 1, 50)
                                 .entry(kGpsPointer, 4, 1, 88)
                                 .u32(0)
                                 .u16(2)
                                 .entry(0x829A, 5, 1, 80)
                                 .shortEntry(0x8827, 100)
                                 .u32(0)
                                 .u32(1)
                                 .u32(125)
                                 .u16(1)
                                 .entry(0x0002, 5, 3, 106)
                                 .u32(0)
                                 .u32(48)
                                 .u32(1)
                                 .u32(7)
                                 .u32(1)
                                 .u32(3015)
                                 .u32(100)
                                 .bytes());
       },
       0, 8},
  };
  return cases;
}

TEST(ReadExifOrientation, StatusAndOrientationInBothByteOrders) {
  for (const ReaderCase& c : readerCases()) {
    for (bool le : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (le ? " (II)" : " (MM)"));
      const std::string bytes = c.bytes(le);
      ExifFields fields;
      fields.orientation = 77;  // the reader starts from a cleared record
      // The size is narrowed to 32 bits to match the reader's parameter.
      const ExifStatus status =
          readExifOrientation(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<std::uint32_t>(bytes.size()), fields);
      // Compared as ints so the cases can hold raw status numbers.
      EXPECT_EQ(static_cast<int>(status), c.status);
      if (c.orientation != kAny) {
        EXPECT_EQ(fields.orientation, c.orientation);
      }
      // The recorded byte order is checked only for a Parsed result.
      if (status == ExifStatus::Parsed) {
        EXPECT_EQ(fields.littleEndian, le);
      }
    }
  }
}

}  // namespace
}  // namespace montaja
