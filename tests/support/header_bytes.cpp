/*
 * Produces tiny encoded pictures whose headers claim other sizes or layouts. Each is encoded from
 * a 3 x 2 picture and has fixed header offsets overwritten; tiff is the exception and is built
 * from scratch. The helper put writes an integer of any width in either byte order. It grows the
 * string with zeros when a write runs past the end, which also leaves unwritten fields zero.
 */
#include "tests/support/header_bytes.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/exif_bytes.h"

namespace montaja::test {

std::string encoded(const char* extension, const cv::Mat& picture,
                    const std::vector<int>& params) {
  std::vector<unsigned char> bytes;
  // EXPECT_TRUE does not stop the test, so a failed encode yields an empty string.
  EXPECT_TRUE(cv::imencode(extension, picture, bytes, params)) << extension;
  return std::string(bytes.begin(), bytes.end());
}

const cv::Mat kTiny(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
const cv::Mat kTinyAlpha(2, 3, CV_8UC4, cv::Scalar(10, 20, 30, 128));

namespace {

void put(std::string& bytes, std::size_t at, std::uint64_t value, int count, bool little) {
  // Growth happens before the loop, so a write past the end zero-fills the gap and then lands at
  // the offset.
  if (bytes.size() < at + count) bytes.resize(at + count, '\0');
  for (int i = 0; i < count; ++i) {
    // Big-endian puts the top byte first: for count 4 and i 0 the shift is 24.
    const int shift = little ? 8 * i : 8 * (count - 1 - i);
    bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
  }
}

}  // namespace

std::string png(std::uint32_t width, std::uint32_t height, const cv::Mat& picture) {
  std::string bytes = encoded(".png", picture);
  // PNG layout: an 8-byte signature, the IHDR length word and "IHDR", so the big-endian width
  // starts at byte 16 and the height at byte 20.
  put(bytes, 16, width, 4, false);
  put(bytes, 20, height, 4, false);
  return bytes;
}

std::string jpeg(std::uint16_t width, std::uint16_t height, const char* frame) {
  std::string bytes = test::insertApp1(encoded(".jpg", kTiny), test::orientationPayload(true, 6));
  // The frame header is the marker, a 2-byte length and a 1-byte precision, followed by height and
  // width; hence at + 5 and at + 7.
  const std::size_t at = bytes.find("\xFF\xC0");
  // Only the marker's second byte is copied from frame, so any FF Cn frame type can replace the
  // baseline one.
  bytes[at + 1] = frame[1];
  put(bytes, at + 5, height, 2, false);
  put(bytes, at + 7, width, 2, false);
  return bytes;
}

std::string bmp(std::int32_t width, std::int32_t height) {
  std::string bytes = encoded(".bmp", kTiny);
  // The 14-byte file header comes before the info header's size word, putting the little-endian
  // width at 18 and the height at 22. The cast keeps the two's-complement bytes of a negative
  // value.
  put(bytes, 18, static_cast<std::uint32_t>(width), 4, true);
  put(bytes, 22, static_cast<std::uint32_t>(height), 4, true);
  return bytes;
}

std::string tiff(std::uint64_t width, std::uint64_t height, int bits, int samples,
                 bool little, bool big) {
  std::string bytes(little ? "II" : "MM");
  // 42 marks classic TIFF and 43 marks BigTIFF.
  put(bytes, 2, big ? 43 : 42, 2, little);
  const int offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  std::size_t at = big ? 16 : 8;
  // BigTIFF adds an offset size of 8, a zero reserved word and an 8-byte first-IFD offset, so its
  // directory starts at 16 rather than 8.
  if (big) put(bytes, 4, 8, 2, little), put(bytes, 8, at, 8, little);
  else put(bytes, 4, at, 4, little);
  // Four directory entries follow.
  put(bytes, at, 4, countSize, little);
  at += countSize;
  const std::uint64_t entries[4][3] = {{256, 4, width}, {257, 4, height}, {258, 3, std::uint64_t(bits)},
                                       {277, 3, std::uint64_t(samples)}};
  for (const auto& entry : entries) {
    put(bytes, at, entry[0], 2, little);
    put(bytes, at + 2, entry[1], 2, little);
    put(bytes, at + 4, 1, big ? 8 : 4, little);
    // An entry is tag, type, count, then value field (12 bytes classic, 20 big). The value sits
    // left-justified, as 2 bytes for SHORT and 4 for LONG, and the rest stays zero.
    put(bytes, at + 4 + (big ? 8 : 4), entry[2], entry[1] == 3 ? 2 : 4, little);
    at += entrySize;
  }
  // A zero next-IFD offset ends the chain after one directory.
  put(bytes, at, 0, offsetSize, little);
  return bytes + std::string(64, '\0');
}

std::string webpCanvas(std::uint32_t width, std::uint32_t height) {
  std::string bytes = encoded(".webp", kTinyAlpha, {cv::IMWRITE_WEBP_QUALITY, 80});
  // In the VP8X chunk, after the 12-byte RIFF header, 8-byte chunk header and 4 bytes of flags,
  // the canvas width minus one is a 24-bit little-endian value at 24 and the height minus one is
  // at 27. A width of 0 wraps and stores FF FF FF.
  put(bytes, 24, width - 1, 3, true);
  put(bytes, 27, height - 1, 3, true);
  return bytes;
}

}  // namespace montaja::test
