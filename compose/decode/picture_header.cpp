#include "compose/decode/picture_header.h"

#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "compose/base/bounded_bytes.h"

namespace montaja {
namespace {

using Bytes = BoundedBytes;

long long clamped(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(value);
}

PictureHeader accepted(const char* format) {
  PictureHeader header;
  header.format = format;
  header.accepted = true;
  return header;
}

void setSize(PictureHeader& header, long long width, long long height, int bytesPerPixel) {
  header.sizeKnown = true;
  header.width = width;
  header.height = height < 0 ? (height == LLONG_MIN ? LLONG_MAX : -height) : height;
  header.bytesPerPixel = bytesPerPixel;
}

// After the 8-byte signature: length, "IHDR", width, height, bit depth,
// colour type. Grey with alpha and palettes decode to four channels.
PictureHeader png(const Bytes& file) {
  PictureHeader header = accepted("PNG");
  std::uint64_t width, height;
  const int depth = file.byteAt(24), colourType = file.byteAt(25);
  if (!file.startsWith(12, "IHDR", 4) || !file.number(16, 4, width) ||
      !file.number(20, 4, height) || colourType < 0) {
    return header;
  }
  const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : 4;
  header.colour = colourType == 0 || colourType == 4 ? StoredColour::kGrey : StoredColour::kRgb;
  setSize(header, clamped(width), clamped(height), channels * (depth > 8 ? 2 : 1));
  header.sampleBits = depth;
  return header;
}

// SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool isFrameMarker(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
// Progressive and other multi-scan frames keep every coefficient of the
// whole picture, two bytes each, while decoding.
bool isProgressive(int marker) { return (marker & 3) == 2; }
// Lossless (C3, CB) and hierarchical (C5..C7, CD..CF) frames.
bool isDecodableFrame(int marker) { return (marker & 3) != 3 && (marker & 4) == 0; }
bool standsAlone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The next marker code at or after `at`, skipping stray bytes and fill
// bytes as decoders do; -1 at the end of the bytes.
int nextMarker(const Bytes& file, std::size_t& at) {
  while (file.byteAt(at) >= 0 && file.byteAt(at) != 0xFF) ++at;
  while (file.byteAt(at) == 0xFF) ++at;
  return file.byteAt(at++);
}

// Walks the segments after SOI up to the first frame header; the scan data
// (SOS) or the end marker before one leaves the size unknown.
PictureHeader jpeg(const Bytes& file) {
  PictureHeader header = accepted("JPEG");
  std::size_t at = 2;
  for (int marker = nextMarker(file, at); marker >= 0; marker = nextMarker(file, at)) {
    if (standsAlone(marker)) continue;
    std::uint64_t length;
    if (marker == 0xD9 || marker == 0xDA || marker == 0xD8 || !file.number(at, 2, length) ||
        length < 2) {
      return header;
    }
    if (isFrameMarker(marker)) {
      std::uint64_t height, width;
      const int components = file.byteAt(at + 7);
      if (!file.number(at + 3, 2, height) || !file.number(at + 5, 2, width) || components < 0) {
        return header;
      }
      const int coefficients = isProgressive(marker) ? 2 * components : 0;
      setSize(header, clamped(width), clamped(height), std::max(components, 3) + coefficients);
      header.jpegPrecision = header.sampleBits = file.byteAt(at + 2);
      header.jpegFrameDecodable = isDecodableFrame(marker);
      header.colour = components == 1   ? StoredColour::kGrey
                      : components == 3 ? StoredColour::kRgb
                      : components == 4 ? StoredColour::kCmyk
                                        : StoredColour::kUnknown;
      return header;
    }
    at += length;
  }
  return header;
}

// After "BM" and the file header: the info header's size, then width and
// height, 16 bits each in the old 12-byte form, else 32 bits (signed).
PictureHeader bmp(const Bytes& file) {
  PictureHeader header = accepted("BMP");
  header.sampleBits = 8;
  std::uint64_t infoSize, width, height;
  if (!file.number(14, 4, infoSize)) return header;
  if (infoSize == 12) {
    if (file.number(18, 2, width) && file.number(20, 2, height)) {
      setSize(header, clamped(width), clamped(height), 4);
    }
  } else if (file.number(18, 4, width) && file.number(22, 4, height)) {
    setSize(header, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 4);
  }
  return header;
}

// The first directory, the only one a decode reads: width (256), height
// (257), bits per sample (258, the first value), photometric interpretation
// (262) and samples per pixel (277).
// Samples of up to 8 bits are decoded through four-channel rows.
StoredColour storedColourOf(std::uint64_t photometric) {
  if (photometric <= 1) return StoredColour::kGrey;  // white or black is zero
  if (photometric == 2 || photometric == 3 || photometric == 6) return StoredColour::kRgb;
  return photometric == 5 ? StoredColour::kCmyk : StoredColour::kUnknown;
}

PictureHeader tiff(const Bytes& file, bool big) {
  PictureHeader header = accepted("TIFF");
  const int offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  std::uint64_t directory, entries;
  if (!file.number(big ? 8 : 4, offsetSize, directory) ||
      !file.number(directory, countSize, entries)) {
    return header;
  }
  std::uint64_t width = 0, height = 0, bits = 1, samples = 1;
  bool haveWidth = false, haveHeight = false;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = directory + countSize + i * entrySize;
    std::uint64_t tag, type, count, value;
    if (!file.number(entry, 2, tag) || !file.number(entry + 2, 2, type) ||
        !file.number(entry + 4, big ? 8 : 4, count)) {
      break;
    }
    const std::uint64_t field = entry + (big ? 12 : 8);
    const int valueSize = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    if (valueSize == 0 || count == 0) continue;
    std::uint64_t at = field;
    // Values that do not fit the entry's field lie at the offset it holds.
    if (count > static_cast<std::uint64_t>(offsetSize / valueSize) &&
        !file.number(field, offsetSize, at)) {
      continue;
    }
    if (!file.number(at, valueSize, value)) continue;
    if (tag == 256) {
      width = value;
      haveWidth = true;
    } else if (tag == 257) {
      height = value;
      haveHeight = true;
    } else if (tag == 258) {
      bits = value;
    } else if (tag == 262) {
      header.colour = storedColourOf(value);
    } else if (tag == 277) {
      samples = value;
    }
  }
  if (!haveWidth || !haveHeight) return header;
  header.sampleBits = static_cast<int>(std::min<std::uint64_t>(bits, 64));
  const std::uint64_t channels =
      std::min<std::uint64_t>(bits <= 8 ? std::max<std::uint64_t>(samples, 4) : samples, 65535);
  const std::uint64_t sampleBytes = bits <= 8 ? 1 : (std::min<std::uint64_t>(bits, 64) + 7) / 8;
  setSize(header, clamped(width), clamped(height),
          static_cast<int>(std::max<std::uint64_t>(channels * sampleBytes, 1)));
  return header;
}

// The decoder library accepts a WebP file when the bitstream reader takes
// its first 32 bytes; asking the same reader keeps both choices equal.
PictureHeader webp(const unsigned char* data) {
  PictureHeader header = accepted("WebP");
  header.colour = StoredColour::kRgb;
  header.sampleBits = 8;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, 32, &features) == VP8_STATUS_OK) {
    setSize(header, features.width, features.height, 4);
  }
  return header;
}

bool isWebp(const unsigned char* data, std::size_t count) {
  WebPBitstreamFeatures features;
  return count >= 32 && WebPGetFeatures(data, 32, &features) == VP8_STATUS_OK;
}

// Formats the decoder library would also decode, named for the message.
PictureHeader refused(const Bytes& file) {
  PictureHeader header;
  const int first = file.byteAt(0), second = file.byteAt(1);
  if (file.startsWith(128, "DICM", 4)) {
    header.format = "DICOM";
  } else if (file.startsWith(0, "#?RADIANCE", 10) || file.startsWith(0, "#?RGBE", 6)) {
    header.format = "Radiance HDR";
  } else if (file.startsWith(0, "\x59\xA6\x6A\x95", 4)) {
    header.format = "Sun raster";
  } else if (first == 'P' && ((second >= '1' && second <= '7') || second == 'F' || second == 'f')) {
    header.format = "portable anymap";
  } else if (file.startsWith(0, "\0\0\0\x0CjP  \r\n\x87\n", 12) ||
             file.startsWith(0, "\xFF\x4F\xFF\x51", 4)) {
    header.format = "JPEG 2000";
  } else if (file.startsWith(0, "\x76\x2F\x31\x01", 4)) {
    header.format = "OpenEXR";
  } else if (file.startsWith(0, "GIF8", 4)) {
    header.format = "GIF";
  } else if (file.startsWith(0, "RIFF", 4)) {
    header.format = "RIFF";
  }
  return header;
}

bool hasBrand(const unsigned char* brand) {
  // The brands libheif reads a still image by: a sequence alone (avis,
  // msf1) it cannot read.
  static const char* const kBrands[] = {"heic", "heix", "mif1", "avif"};
  for (const char* known : kBrands) {
    if (std::memcmp(brand, known, 4) == 0) return true;
  }
  return false;
}

}  // namespace

const char* storedColourName(StoredColour colour) {
  switch (colour) {
    case StoredColour::kGrey:
      return "grey";
    case StoredColour::kRgb:
      return "RGB";
    case StoredColour::kCmyk:
      return "CMYK";
    case StoredColour::kUnknown:
      break;
  }
  return nullptr;
}

bool isHeif(const unsigned char* data, std::size_t count) {
  const Bytes file(data, count);
  std::uint64_t size = 0;
  if (!file.startsWith(4, "ftyp", 4) || !file.number(0, 4, size) || size < 16 || size > count) {
    return false;
  }
  if (hasBrand(data + 8)) return true;
  for (std::uint64_t at = 16; at + 4 <= size; at += 4) {
    if (hasBrand(data + at)) return true;
  }
  return false;
}

PictureHeader readPictureHeader(const unsigned char* data, std::size_t count) {
  const Bytes file(data, count);
  // The same tests, on the same bytes, by which the decoder library picks
  // its decoder; none of the five can be mistaken for another.
  if (file.startsWith(0, "\xFF\xD8\xFF", 3)) return jpeg(file);
  if (file.startsWith(0, "\x89PNG\r\n\x1A\n", 8)) return png(file);
  if (file.startsWith(0, "BM", 2)) return bmp(Bytes(data, count, true));
  if (file.startsWith(0, "II*\0", 4)) return tiff(Bytes(data, count, true), false);
  if (file.startsWith(0, "MM\0*", 4)) return tiff(file, false);
  if (file.startsWith(0, "II+\0", 4)) return tiff(Bytes(data, count, true), true);
  if (file.startsWith(0, "MM\0+", 4)) return tiff(file, true);
  if (isWebp(data, count)) return webp(data);
  return refused(file);
}

std::string refusalOf(const PictureHeader& header) {
  if (!header.accepted) {
    return header.format ? std::string(header.format) + " pictures are not accepted"
                         : "not a JPEG, PNG, BMP, TIFF or WebP picture";
  }
  const std::string format = header.format;
  if (!header.sizeKnown) return format + " header cut short or damaged";
  if (!header.jpegFrameDecodable) return "lossless and hierarchical JPEG pictures are not accepted";
  if (header.jpegPrecision != 8) {
    return "JPEG samples of " + std::to_string(header.jpegPrecision) +
           " bits are not accepted (8 bits only)";
  }
  const std::string size = std::to_string(header.width) + " x " + std::to_string(header.height);
  if (header.height > 0 && header.width > kMaxPicturePixels / header.height) {
    return format + " declares " + size + " pixels, more than the limit of " +
           std::to_string(kMaxPicturePixels);
  }
  if (header.width > 0 && header.height > 0 &&
      header.width * header.height > kMaxPictureBytes / header.bytesPerPixel) {
    return format + " declares " + size + " pixels of " + std::to_string(header.bytesPerPixel) +
           " bytes to decode, more than the limit of " + std::to_string(kMaxPictureBytes) +
           " bytes";
  }
  return std::string();
}

}  // namespace montaja
