/*
 * Reads the colour profile a picture file carries straight from its bytes, before any decoder
 * runs. profileIn picks a reader by the header's format; each reader walks that format's segments
 * or chunks through BoundedBytes, whose has and number checks come before every read. A reader
 * returns an empty result when there is no profile, kSrgb for a PNG sRGB chunk, kIcc with the
 * bytes, or a problem message. embeddedProfile then stamps the header's stored colour model on
 * every result, so the profile can later be matched against the pixels.
 */
#include "compose/colour/embedded_profile.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>

#include "compose/base/bounded_bytes.h"

namespace montaja {
namespace {

// A profile larger than this is no photo's: refused before it is inflated.
constexpr std::size_t kMaxProfileBytes = 16u << 20;

using Bytes = BoundedBytes;

EmbeddedProfile icc(const unsigned char* from, std::size_t length) {
  EmbeddedProfile profile;
  profile.kind = EmbeddedProfile::kIcc;
  profile.icc.assign(from, from + length);
  return profile;
}

EmbeddedProfile problem(const std::string& why) {
  EmbeddedProfile profile;
  profile.problem = why;
  return profile;
}

std::string overLimit() {
  return "more than " + std::to_string(kMaxProfileBytes >> 20) +
         " MiB, far more than a photo's colour profile";
}

// APP2 segments up to the first scan, each "ICC_PROFILE\0", its number and
// the count of them, then its part of the profile.
EmbeddedProfile jpegProfile(const Bytes& file) {
  // Keyed by chunk number, so the loop at the end joins the parts in ascending order whatever
  // order the file stores them in.
  std::map<int, std::pair<std::size_t, std::size_t>> parts;  // number: offset, length
  int count = 0;
  // Starts past the two-byte start-of-image marker.
  std::size_t at = 2;
  std::uint64_t length = 0;
  while (file.has(at, 4) && *file.at(at) == 0xFF) {
    const int marker = *file.at(at + 1);
    // Stops at start-of-scan or end-of-image. A segment's length counts its own two bytes, so a
    // length below 2 is malformed.
    if (marker == 0xDA || marker == 0xD9 || !file.number(at + 2, 2, length) || length < 2) break;
    // A length of 16 covers the 2 length bytes, the 12-byte identifier, the chunk number and the
    // count. The payload therefore starts at at + 18 and is length - 16 bytes long.
    if (marker == 0xE2 && length >= 16 && file.startsWith(at + 4, "ICC_PROFILE\0", 12) &&
        file.has(at + 2, length)) {
      const int number = *file.at(at + 16), total = *file.at(at + 17);
      // The first chunk fixes the count, and every later chunk must agree with it. For a count of
      // 3, chunks 1, 3, 2 are accepted, while a repeated 1 or a number of 4 is refused.
      if (count == 0) count = total;
      if (total != count || number < 1 || number > total || parts.count(number)) {
        return problem("its ICC_PROFILE chunks are numbered out of order");
      }
      parts[number] = {at + 18, length - 16};
    }
    // The next marker follows the two marker bytes and the segment's length.
    at += 2 + length;
  }
  if (parts.empty()) return EmbeddedProfile();
  if (static_cast<int>(parts.size()) != count) return problem("ICC_PROFILE chunks are missing");
  std::size_t total = 0;
  for (const auto& entry : parts) total += entry.second.second;
  // The total is checked before anything is copied.
  if (total > kMaxProfileBytes) return problem("its ICC_PROFILE chunks hold " + overLimit());
  EmbeddedProfile profile;
  profile.kind = EmbeddedProfile::kIcc;
  for (const auto& [number, part] : parts) {
    profile.icc.insert(profile.icc.end(), file.at(part.first), file.at(part.first) + part.second);
  }
  return profile;
}

// Inflates iCCP's zlib stream, never past kMaxProfileBytes.
bool inflated(const unsigned char* from, std::size_t length, std::vector<unsigned char>& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(from);
  stream.avail_in = static_cast<uInt>(length);
  int status = Z_OK;
  unsigned char buffer[16384];
  // Each round appends whatever inflate wrote. Output past the cap ends the loop as a failure. A
  // stream whose input runs out before its end is refused as damaged, so only Z_STREAM_END
  // succeeds.
  while (status == Z_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    if (out.size() > kMaxProfileBytes) status = Z_MEM_ERROR;
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// Chunks up to the image data: iCCP (name, NUL, method 0, zlib stream) or sRGB.
EmbeddedProfile pngProfile(const Bytes& file) {
  // Starts past the 8-byte signature. Each chunk is 4 length bytes, 4 type bytes, the data, then a
  // 4-byte CRC, which gives the step of 12 + length.
  std::size_t at = 8;
  std::uint64_t length = 0;
  while (file.number(at, 4, length) && file.has(at + 8, length)) {
    if (file.startsWith(at + 4, "IDAT", 4)) break;
    if (file.startsWith(at + 4, "sRGB", 4)) {
      EmbeddedProfile srgb;
      srgb.kind = EmbeddedProfile::kSrgb;
      return srgb;
    }
    if (file.startsWith(at + 4, "iCCP", 4)) {
      const unsigned char* data = file.at(at + 8);
      const auto* end = static_cast<const unsigned char*>(std::memchr(data, 0, length));
      // After the name's NUL comes the compression method, which must be 0, and then the zlib
      // stream at end + 2.
      if (end == nullptr || end + 2 > data + length || end[1] != 0) {
        return problem("its iCCP chunk is damaged");
      }
      EmbeddedProfile profile;
      profile.kind = EmbeddedProfile::kIcc;
      if (!inflated(end + 2, static_cast<std::size_t>(data + length - end - 2), profile.icc)) {
        return problem("its iCCP chunk does not inflate");
      }
      return profile;
    }
    at += 12 + length;
  }
  return EmbeddedProfile();
}

// Tag 34675 of the first directory of a classic TIFF.
EmbeddedProfile tiffProfile(const Bytes& file) {
  std::uint64_t directory = 0, entries = 0;
  // Bytes 4 to 7 give the first directory's offset, and it starts with a 2-byte entry count. Each
  // 12-byte entry holds the tag, type, count and value or offset.
  if (!file.number(4, 4, directory) || !file.number(directory, 2, entries)) return {};
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = directory + 2 + 12 * i;
    std::uint64_t tag = 0, count = 0, offset = 0;
    if (!file.number(entry, 2, tag)) break;
    if (tag != 34675) continue;
    if (!file.number(entry + 4, 4, count) || !file.number(entry + 8, 4, offset)) break;
    // The count is taken as a byte length, and four bytes or fewer sit in the entry's own value
    // field.
    if (count <= 4) offset = entry + 8;
    if (count > kMaxProfileBytes || !file.has(offset, count)) {
      return problem("its ICC profile tag points past the file");
    }
    return icc(file.at(offset), count);
  }
  return EmbeddedProfile();
}

// RIFF chunks after "WEBP": an ICCP chunk comes right after VP8X.
EmbeddedProfile webpProfile(const Bytes& file) {
  // Starts past "RIFF", its size and "WEBP". Each chunk is a fourcc, a 4-byte length and the data,
  // padded to an even length.
  std::size_t at = 12;
  std::uint64_t length = 0;
  while (file.number(at + 4, 4, length)) {
    if (!file.has(at + 8, length)) break;
    if (file.startsWith(at, "ICCP", 4)) {
      if (length > kMaxProfileBytes) return problem("its ICCP chunk holds " + overLimit());
      return icc(file.at(at + 8), length);
    }
    at += 8 + length + (length & 1);
  }
  return EmbeddedProfile();
}

EmbeddedProfile profileIn(const unsigned char* data, std::size_t count, const PictureHeader& header) {
  if (!header.format || !header.accepted) return EmbeddedProfile();
  const std::string format = header.format;
  if (format == "JPEG") return jpegProfile(Bytes(data, count));
  if (format == "PNG") return pngProfile(Bytes(data, count));
  if (format == "TIFF") {
    // A version byte of '+' in either byte order marks BigTIFF, which is not read. "II" marks a
    // little-endian file.
    if (count < 4 || data[2] == '+' || data[3] == '+') return EmbeddedProfile();  // BigTIFF
    return tiffProfile(Bytes(data, count, data[0] == 'I'));
  }
  if (format == "WebP") return webpProfile(Bytes(data, count, true));
  return EmbeddedProfile();
}

}  // namespace

EmbeddedProfile embeddedProfile(const unsigned char* data, std::size_t count,
                                const PictureHeader& header) {
  EmbeddedProfile profile = profileIn(data, count, header);
  profile.stored = header.colour;
  return profile;
}

}  // namespace montaja
