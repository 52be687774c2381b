#!/usr/bin/env python3
"""Writes the seed corpus of exif_fuzzer into corpus/ (run from anywhere).

Seeds are real APP1 layouts in both byte orders: IFD0 with texts and
rationals stored at offsets, EXIF and GPS sub-directories, a thumbnail
directory, orientation inline and at an offset, an XMP APP1 first, and
truncated or trailing-byte variants. They sit in a small real JPEG (8 x 8,
quality 40) after its APP0 header.
"""
import os
import struct

BASE_JPEG = bytes.fromhex("""
ffd8ffe000104a46494600010100000100010000ffdb004300140e0f120f0d14121012171514181e32211e1c1c1e3d2c
2e243249404c4b47404645505a736250556d5645466488656d777b8182814e608d978c7d96737e817cffdb0043011517
171e1a1e3b21213b7c5346537c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c
7c7c7c7c7c7c7c7c7c7c7c7c7c7cffc00011080008000803012200021101031101ffc4001f0000010501010101010100
000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221
31410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a
434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a9293949596979899
9aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1
f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102030405060708090a0bffc400b51100
020102040403040705040400010277000102031104052131061241510761711322328108144291a1b1c109233352f015
6272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a63646566676869
6a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4
c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f006f
f66edfe1a28a2af07564e9231af8dad19d933fffd9
""".replace("\n", ""))

ORIENTATION, EXIF_POINTER, GPS_POINTER = 0x0112, 0x8769, 0x8825


class Tiff:
    """A TIFF structure laid out as directories plus a data area after them."""

    def __init__(self, little):
        self.order = "<" if little else ">"

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def directory(self, at, entries, next_offset=0):
        """entries: (tag, format, count, inline bytes or data bytes). Returns the
        directory bytes placed at TIFF offset `at` and its data area."""
        body = self.pack("H", len(entries))
        data = b""
        data_at = at + 2 + 12 * len(entries) + 4
        for tag, fmt, count, value in entries:
            if len(value) <= 4:
                field = value.ljust(4, b"\0")
            else:
                field = self.pack("I", data_at + len(data))
                data += value + (b"\0" if len(value) % 2 else b"")
            body += self.pack("HHI", tag, fmt, count) + field
        return body + self.pack("I", next_offset) + data

    def short(self, tag, value):
        return (tag, 3, 1, self.pack("H", value))

    def text(self, tag, value):
        raw = value.encode() + b"\0"
        return (tag, 2, len(raw), raw)

    def rationals(self, tag, *pairs):
        return (tag, 5, len(pairs), b"".join(self.pack("II", n, d) for n, d in pairs))

    def long(self, tag, value):
        return (tag, 4, 1, self.pack("I", value))


def camera_block(little, orientation):
    """Exif identifier and a TIFF structure like a camera writes."""
    t = Tiff(little)
    header_len = 8

    def ifd0(exif_at, gps_at, ifd1_at):
        return [t.text(0x010F, "Maker"), t.text(0x0110, "Model 7"), t.short(ORIENTATION, orientation),
                t.rationals(0x011A, (72, 1)), t.rationals(0x011B, (72, 1)), t.short(0x0128, 2),
                t.text(0x0131, "Firmware 1.0"), t.text(0x0132, "2021:06:01 10:20:30"),
                t.long(EXIF_POINTER, exif_at), t.long(GPS_POINTER, gps_at)]

    # Lay out twice: first to learn the sizes, then with the real offsets.
    exif_entries = [t.rationals(0x829A, (1, 125)), t.rationals(0x829D, (28, 10)), t.short(0x8827, 200),
                    t.text(0x9003, "2021:06:01 10:20:30"), t.rationals(0x920A, (50, 1)),
                    t.short(0xA405, 75), t.rationals(0xA432, (24, 1), (70, 1), (28, 10), (28, 10)),
                    t.text(0xA434, "Lens 24-70")]
    gps_entries = [(0x0001, 2, 2, b"N\0"), t.rationals(0x0002, (48, 1), (51, 1), (2430, 100)),
                   (0x0003, 2, 2, b"E\0"), t.rationals(0x0004, (2, 1), (21, 1), (756, 100)),
                   (0x0005, 1, 1, b"\0"), t.rationals(0x0006, (35, 1))]
    ifd1_entries = [t.short(0x0103, 6), t.long(0x0201, 0), t.long(0x0202, 0)]
    sizes = [0, 0, 0]
    for _ in range(2):
        exif_at = header_len + sizes[0]
        gps_at = exif_at + sizes[1]
        ifd1_at = gps_at + sizes[2]
        first = t.directory(header_len, ifd0(exif_at, gps_at, ifd1_at), ifd1_at)
        exif = t.directory(exif_at, exif_entries)
        gps = t.directory(gps_at, gps_entries)
        sizes = [len(first), len(exif), len(gps)]
    ifd1 = t.directory(ifd1_at, ifd1_entries)
    order = b"II" if little else b"MM"
    return b"Exif\0\0" + order + t.pack("HI", 42, header_len) + first + exif + gps + ifd1


def small_block(little, entries):
    t = Tiff(little)
    order = b"II" if little else b"MM"
    return b"Exif\0\0" + order + t.pack("HI", 42, 8) + t.directory(8, entries(t))


def app1(payload):
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def jpeg(*segments):
    """The base JPEG with the segments put after its APP0 header."""
    return BASE_JPEG[:20] + b"".join(segments) + BASE_JPEG[20:]


def seeds():
    le6, be8 = camera_block(True, 6), camera_block(False, 8)
    yield "camera-ii-orientation6.jpg", jpeg(app1(le6))
    yield "camera-mm-orientation8.jpg", jpeg(app1(be8))
    yield "plain-jfif.jpg", BASE_JPEG
    yield "ii-orientation3-only.jpg", jpeg(app1(small_block(True, lambda t: [t.short(ORIENTATION, 3)])))
    yield "mm-orientation-at-offset.jpg", jpeg(app1(small_block(
        False, lambda t: [(ORIENTATION, 3, 3, t.pack("HHH", 5, 1, 1))])))
    yield "ii-two-orientations.jpg", jpeg(app1(small_block(
        True, lambda t: [t.short(ORIENTATION, 2), t.long(ORIENTATION, 7), t.short(ORIENTATION, 7)])))
    yield "xmp-before-exif.jpg", jpeg(app1(b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"), app1(le6))
    yield "trailing-bytes.jpg", jpeg(app1(be8)) + b"\0\0\xff\xe1\x00\x20Exif\0\0MM"
    yield "byte-order-mi.jpg", jpeg(app1(le6[:6] + b"MI" + le6[8:]))
    for cut in (20, 60, 200, 300, 420):
        yield "camera-ii-cut%d.jpg" % cut, jpeg(app1(le6[:cut]))
        yield "camera-mm-cut%d-end-marker.jpg" % cut, BASE_JPEG[:20] + app1(be8[:cut]) + b"\xff\xd9"
    yield "camera-mm-no-end-marker.jpg", BASE_JPEG[:20] + app1(be8)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
