// Picture headers read before any decoder runs: the format told by content,
// the declared size, and the loader meeting hostile files in a child process
// under a fixed address-space limit.

#include "compose/imaging/picture_header.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "compose/imaging/element_image_loader.h"
#include "compose/imaging/log_line.h"
#include "tests/imaging/exif_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/codec_samples.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

// Encodes with OpenCV; a failed encode fails the current test, yet whatever the vector holds is
// still returned.
std::string encoded(const char* extension, const cv::Mat& picture,
                    const std::vector<int>& params = {}) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes, params)) << extension;
  return std::string(bytes.begin(), bytes.end());
}

// Both pictures are 2 rows by 3 columns, so an unaltered encoding should declare 3 x 2; the second
// adds an alpha channel.
const cv::Mat kTiny(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
const cv::Mat kTinyAlpha(2, 3, CV_8UC4, cv::Scalar(10, 20, 30, 128));

// Writes the low count bytes of value at offset at, most significant first unless little is set,
// padding with NULs if the string is too short: put(bytes, 16, 3, 4, false) writes 00 00 00 03.
void put(std::string& bytes, std::size_t at, std::uint64_t value, int count, bool little) {
  if (bytes.size() < at + count) bytes.resize(at + count, '\0');
  for (int i = 0; i < count; ++i) {
    const int shift = little ? 8 * i : 8 * (count - 1 - i);
    bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
  }
}

// Overwrites IHDR's width and height, which PNG places big-endian at offsets 16 and 20, past the
// 8-byte signature and the chunk's length and type.
std::string png(std::uint32_t width, std::uint32_t height, const cv::Mat& picture = kTiny) {
  std::string bytes = encoded(".png", picture);
  put(bytes, 16, width, 4, false);
  put(bytes, 20, height, 4, false);
  return bytes;
}

// The tiny JPEG behind an EXIF block, so that the frame header is not the
// first segment, with its frame header's size replaced.
std::string jpeg(std::uint16_t width, std::uint16_t height, const char* frame = "\xFF\xC0") {
  std::string bytes = test::insertApp1(encoded(".jpg", kTiny), test::orientationPayload(true, 6));
  // The first FF C0 is taken as the frame marker; after its two-byte length and precision byte
  // come height at +5 and width at +7, big-endian.
  const std::size_t at = bytes.find("\xFF\xC0");
  bytes[at + 1] = frame[1];
  put(bytes, at + 5, height, 2, false);
  put(bytes, at + 7, width, 2, false);
  return bytes;
}

// Signed little-endian width and height sit at offsets 18 and 22; the cast keeps a negative
// height's bits, so INT32_MIN is expected back as a height of 2147483648.
std::string bmp(std::int32_t width, std::int32_t height) {
  std::string bytes = encoded(".bmp", kTiny);
  put(bytes, 18, static_cast<std::uint32_t>(width), 4, true);
  put(bytes, 22, static_cast<std::uint32_t>(height), 4, true);
  return bytes;
}

// A TIFF header and a first directory holding width, height, bits per
// sample and samples per pixel (LONG, LONG, SHORT, SHORT), in either byte
// order, classic or big; no pixel data.
std::string tiff(std::uint64_t width, std::uint64_t height, int bits, int samples,
                 bool little = true, bool big = false) {
  // II means little-endian and MM big-endian; 42 follows for classic TIFF, 43 for BigTIFF.
  std::string bytes(little ? "II" : "MM");
  put(bytes, 2, big ? 43 : 42, 2, little);
  // BigTIFF widens an entry from 12 to 20 bytes (8-byte count and value field), the entry count
  // from 2 to 8 bytes and the next-directory offset from 4 to 8.
  const int offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  std::size_t at = big ? 16 : 8;
  // BigTIFF puts the offset size 8 at byte 4 and an 8-byte first-directory offset at byte 8, so
  // the directory starts at 16; classic TIFF puts a 4-byte offset of 8 at byte 4.
  if (big) put(bytes, 4, 8, 2, little), put(bytes, 8, at, 8, little);
  else put(bytes, 4, at, 4, little);
  put(bytes, at, 4, countSize, little);
  at += countSize;
  // Width (256) and height (257) are type 4, LONG; bits per sample (258) and samples per pixel
  // (277) are type 3, SHORT; each has a count of one.
  const std::uint64_t entries[4][3] = {{256, 4, width}, {257, 4, height}, {258, 3, std::uint64_t(bits)},
                                       {277, 3, std::uint64_t(samples)}};
  for (const auto& entry : entries) {
    put(bytes, at, entry[0], 2, little);
    put(bytes, at + 2, entry[1], 2, little);
    put(bytes, at + 4, 1, big ? 8 : 4, little);
    // A SHORT takes the first 2 bytes of its value field and a LONG the first 4; the rest stays
    // NUL from the padding of later writes.
    put(bytes, at + 4 + (big ? 8 : 4), entry[2], entry[1] == 3 ? 2 : 4, little);
    at += entrySize;
  }
  // A zero next-directory offset ends the chain after one directory; 64 NULs follow, with no pixel
  // data.
  put(bytes, at, 0, offsetSize, little);
  return bytes + std::string(64, '\0');
}

// A WebP with alpha (an extended VP8X header) whose canvas size is replaced.
std::string webpCanvas(std::uint32_t width, std::uint32_t height) {
  // Canvas width and height minus one are 24-bit little-endian at offsets 24 and 27, so
  // webpCanvas(16384, 16384) writes 16383 to each.
  std::string bytes = encoded(".webp", kTinyAlpha, {cv::IMWRITE_WEBP_QUALITY, 80});
  put(bytes, 24, width - 1, 3, true);
  put(bytes, 27, height - 1, 3, true);
  return bytes;
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  const char* format;  // nullptr: no known format
  bool accepted;
  long long width, height;  // -1: unknown
  const char* refusal;      // the start of the refusal; "" when it may be decoded
};

// Limits as the cases work them: 16384 x 16384 = 268435456 pixels pass and one more column
// (268451840) is refused; 4 bytes a pixel at that size is exactly 1073741824 bytes, so 8 is over,
// and 12000 x 12000 at 9 bytes (1296000000) is over though its pixel count is not.
TEST(PictureHeader, TellsTheFormatByContentAndChecksTheDeclaredSize) {
  const std::string progressive = jpeg(12000, 12000, "\xFF\xC2");
  // A BMP with the shorter old info header, which the case expects to read as 65535 x 16 and leave
  // decodable.
  const std::string os2 = std::string("BM") + std::string(12, '\0') +
                          std::string("\x0C\x00\x00\x00\xFF\xFF\x10\x00\x01\x00\x18\x00", 12);
  // A start-of-scan marker before any frame header must leave the size unknown, although a frame
  // marker follows it.
  const std::string scanFirst("\xFF\xD8\xFF\xDA\x00\x02\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF", 15);
  // A short segment, stray bytes and an extra FF fill byte precede the frame marker; the reader
  // must skip them and still find the 3 x 2 frame.
  const std::string junkBeforeFrame("\xFF\xD8\xFF\xE0\x00\x02junk\xFF\xFF\xC0\x00\x11\x08\x00\x02\x00\x03\x03", 21);
  const std::string dicom = std::string(128, '\0') + "DICM" + std::string(3968, '\x01');
  const std::string jp2 = std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(247, '\x7F');
  const std::vector<HeaderCase> cases = {
      {"PNG as encoded", png(3, 2), "PNG", true, 3, 2, ""},
      {"PNG at the pixel limit", png(16384, 16384), "PNG", true, 16384, 16384, ""},
      {"PNG one column over", png(16385, 16384), "PNG", true, 16385, 16384,
       "PNG declares 16385 x 16384 pixels, more than the limit of 268435456"},
      {"PNG largest fields", png(0xFFFFFFFF, 0xFFFFFFFF), "PNG", true, 0xFFFFFFFF, 0xFFFFFFFF,
       "PNG declares"},
      {"PNG four channels at the byte limit", png(16384, 16384, kTinyAlpha), "PNG", true, 16384,
       16384, ""},
      {"PNG sixteen-bit four channels over the byte limit",
       png(16384, 16384, cv::Mat(2, 3, CV_16UC4, cv::Scalar(1, 2, 3, 4))), "PNG", true, 16384, 16384,
       "PNG declares 16384 x 16384 pixels of 8 bytes to decode, more than the limit of 1073741824"},
      {"PNG cut in IHDR", png(3, 2).substr(0, 20), "PNG", true, -1, -1, "PNG header cut short"},
      {"JPEG after EXIF", jpeg(3, 2), "JPEG", true, 3, 2, ""},
      {"JPEG largest frame", jpeg(65535, 65535), "JPEG", true, 65535, 65535, "JPEG declares"},
      {"JPEG progressive keeps every coefficient", progressive, "JPEG", true, 12000, 12000,
       "JPEG declares 12000 x 12000 pixels of 9 bytes"},
      {"JPEG stray bytes and fill bytes before the frame", junkBeforeFrame, "JPEG", true, 3, 2, ""},
      {"JPEG scan before frame", scanFirst, "JPEG", true, -1, -1, "JPEG header cut short"},
      {"JPEG cut in the frame header", jpeg(3, 2).substr(0, jpeg(3, 2).find("\xFF\xC0") + 6),
       "JPEG", true, -1, -1, "JPEG header"},
      {"SOI without a third marker byte", std::string("\xFF\xD8junk", 6), nullptr, false, -1, -1,
       "not a JPEG, PNG, BMP, TIFF or WebP picture"},
      {"BMP as encoded", bmp(3, 2), "BMP", true, 3, 2, ""},
      {"BMP top-down", bmp(100000, -100000), "BMP", true, 100000, 100000, "BMP declares"},
      {"BMP most negative height", bmp(1, INT32_MIN), "BMP", true, 1, 2147483648LL, "BMP declares"},
      {"BMP old header", os2, "BMP", true, 65535, 16, ""},
      {"BMP cut in the info header", bmp(3, 2).substr(0, 25), "BMP", true, -1, -1, "BMP header"},
      {"TIFF as encoded", encoded(".tiff", kTiny), "TIFF", true, 3, 2, ""},
      {"TIFF 32768 square", tiff(32768, 32768, 8, 3), "TIFF", true, 32768, 32768,
       "TIFF declares 32768 x 32768 pixels, more than"},
      {"TIFF big-endian at the limit", tiff(16384, 16384, 8, 3, false), "TIFF", true, 16384, 16384, ""},
      {"TIFF sixteen-bit samples over the byte limit", tiff(16384, 16384, 16, 3), "TIFF", true,
       16384, 16384, "TIFF declares 16384 x 16384 pixels of 6 bytes"},
      {"TIFF many samples", tiff(4096, 4096, 8, 200), "TIFF", true, 4096, 4096,
       "TIFF declares 4096 x 4096 pixels of 200 bytes"},
      {"BigTIFF vast", tiff(1ULL << 20, 1ULL << 20, 8, 1, true, true), "TIFF", true, 1 << 20,
       1 << 20, "TIFF declares"},
      {"BigTIFF big-endian small", tiff(5, 4, 8, 1, false, true), "TIFF", true, 5, 4, ""},
      {"TIFF without a directory", std::string("II*\0\xFF\xFF\0\0", 8), "TIFF", true, -1, -1,
       "TIFF header"},
      {"WebP lossy", encoded(".webp", kTiny, {cv::IMWRITE_WEBP_QUALITY, 80}), "WebP", true, 3, 2, ""},
      {"WebP lossless", encoded(".webp", kTinyAlpha), "WebP", true, 3, 2, ""},
      {"WebP canvas 16384 square", webpCanvas(16384, 16384), "WebP", true, 16384, 16384, ""},
      {"WebP canvas 32768 square", webpCanvas(32768, 32768), "WebP", true, 32768, 32768,
       "WebP declares"},
      // Beyond what the bitstream reader takes, so no decoder would see a WebP.
      {"WebP canvas 2^24 square", webpCanvas(1 << 24, 1 << 24), "RIFF", false, -1, -1,
       "RIFF pictures are not accepted"},
      {"RIFF that is not WebP", std::string("RIFF\x20\0\0\0WAVEfmt ", 16) + std::string(32, '\0'),
       "RIFF", false, -1, -1, "RIFF pictures are not accepted"},
      {"medical container named like a JPEG", dicom, "DICOM", false, -1, -1,
       "DICOM pictures are not accepted"},
      {"JPEG 2000", jp2, "JPEG 2000", false, -1, -1, "JPEG 2000 pictures are not accepted"},
      {"JPEG 2000 codestream", std::string("\xFF\x4F\xFF\x51", 4) + std::string(60, '\0'),
       "JPEG 2000", false, -1, -1, "JPEG 2000"},
      {"Radiance HDR", encoded(".hdr", cv::Mat(2, 3, CV_32FC3, cv::Scalar(1, 2, 3))),
       "Radiance HDR", false, -1, -1, "Radiance HDR"},
      {"Sun raster", encoded(".ras", kTiny), "Sun raster", false, -1, -1, "Sun raster"},
      {"portable pixmap", encoded(".ppm", kTiny), "portable anymap", false, -1, -1, "portable"},
      {"OpenEXR magic", std::string("\x76\x2F\x31\x01\x02\0\0\0", 8), "OpenEXR", false, -1, -1,
       "OpenEXR"},
      {"GIF", "GIF89a\xFF\xFF\xFF\xFF", "GIF", false, -1, -1, "GIF pictures"},
      {"text", "not a picture", nullptr, false, -1, -1, "not a JPEG"},
      {"empty", "", nullptr, false, -1, -1, "not a JPEG"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureHeader header =
        readPictureHeader(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // A null format name is shown as (none) on both sides, so a mismatch prints readably instead
    // of comparing pointers.
    EXPECT_EQ(header.format ? std::string(header.format) : "(none)",
              c.format ? std::string(c.format) : "(none)");
    EXPECT_EQ(header.accepted, c.accepted);
    EXPECT_EQ(header.sizeKnown, c.width >= 0);
    if (c.width >= 0) {
      EXPECT_EQ(header.width, c.width);
      EXPECT_EQ(header.height, c.height);
    }
    const std::string refusal = refusalOf(header);
    // rfind(prefix, 0) == 0 holds only when the refusal starts with the prefix, so cases give just
    // the start of a message.
    EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    // An empty prefix matches any refusal, so this line requires no refusal exactly when the case
    // expects a decodable picture.
    EXPECT_EQ(refusal.empty(), *c.refusal == '\0') << refusal;
  }
}

struct HostileCase {
  const char* name;
  const char* file;  // under the test folder; "/proc/self/fd/0" stands alone
  int channels;      // what the loader returns; 0: no image
  const char* note;  // the start of the loader's note on standard error; "" for none
};

// Each case runs in a child process limited to this much address space:
// room for the program and a small picture, far from what a header bomb asks.
constexpr unsigned long long kAddressSpace = 1ULL << 30;

// Each file loads in a forked child under kAddressSpace; the child's return value comes back as
// the run status, and its standard output and error as out and err.
TEST(PictureHeader, LoaderMeetsHostileFilesQuicklyWithinBoundedMemory) {
  // Forked children would wait for pool threads that exist only in the parent.
  cv::setNumThreads(0);
  test::TempDir dir;
  test::writeBytes(dir.file("medical.jpg"),
                   std::string(128, '\0') + "DICM" + std::string(3968, '\x01'));
  // A FIFO named like a PNG: opening it for reading would wait for a writer, so the loader has to
  // refuse it by file type.
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  // Headers declaring 32768 x 32768 at 3 bytes a pixel and 16384 x 16384 at 16 bits times 4
  // samples, 8 bytes a pixel, each padded with NULs.
  test::writeBytes(dir.file("vast.tif"), tiff(32768, 32768, 8, 3) + std::string(18000, '\0'));
  test::writeBytes(dir.file("deep.tif"), tiff(16384, 16384, 16, 4) + std::string(20000, '\0'));
  test::writeBytes(dir.file("vast.jp2"),
                   std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(247, '\x7F'));
  test::writeBytes(dir.file("deep.png"),
                   png(16384, 16384, cv::Mat(2, 3, CV_16UC4, cv::Scalar(1, 2, 3, 4))));
  test::writeBytes(dir.file("vast.webp"), webpCanvas(32768, 32768));
  test::writeImage(dir.file("scan.tif"), cv::Mat(6, 7, CV_16UC3, cv::Scalar(100, 200, 300)));
  test::writeImage(dir.file("photo.webp"), kTinyAlpha);
  test::writeImage(dir.file("sun.ras"), kTiny);
  // frame is taken as the position of the FF C0 marker, so frame + 4 is the precision byte after
  // the two-byte length.
  std::vector<unsigned char> jpeg = test::jpegFile(test::JpegOptions(), 1);
  const std::size_t frame = test::jpegMarker(jpeg, 0xC0);
  jpeg[frame + 4] = 12;
  test::writeBytes(dir.file("deep.jpg"), std::string(jpeg.begin(), jpeg.end()));
  // Changing the marker to FF C3 makes a lossless frame; the precision byte stays 12.
  jpeg[frame + 1] = 0xC3;
  test::writeBytes(dir.file("lossless.jpg"), std::string(jpeg.begin(), jpeg.end()));
  const std::vector<HostileCase> cases = {
      {"medical container named .jpg", "medical.jpg", 0, "DICOM pictures are not accepted"},
      {"FIFO", "fifo.png", 0, "not a regular file but a FIFO"},
      {"an open pipe through /proc", "/proc/self/fd/0", 0, "not a regular file but a FIFO"},
      {"TIFF declaring 32768 x 32768", "vast.tif", 0, "TIFF declares 32768 x 32768 pixels"},
      {"sixteen-bit TIFF", "deep.tif", 0, "TIFF declares 16384 x 16384 pixels of 8 bytes"},
      {"JPEG 2000", "vast.jp2", 0, "JPEG 2000 pictures are not accepted"},
      {"sixteen-bit PNG", "deep.png", 0, "PNG declares 16384 x 16384 pixels of 8 bytes"},
      {"WebP canvas", "vast.webp", 0, "WebP declares 32768 x 32768 pixels"},
      {"Sun raster", "sun.ras", 0, "Sun raster pictures are not accepted"},
      {"twelve-bit JPEG", "deep.jpg", 0, "JPEG samples of 12 bits are not accepted (8 bits only)"},
      {"lossless JPEG", "lossless.jpg", 0,
       "lossless and hierarchical JPEG pictures are not accepted"},
      {"a small TIFF still loads", "scan.tif", 3, ""},
      {"a small WebP still loads", "photo.webp", 4, ""},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A path starting with / is used as it stands, through base /proc/self/fd/ and name 0; other
    // files are named inside the temporary folder.
    const bool alone = c.file[0] == '/';
    const std::string path = alone ? c.file : dir.file(c.file);
    const test::ChildResult run = test::runInChild(
        [&] {
          const std::string base = alone ? "/proc/self/fd/" : dir.path() + "/";
          const cv::Mat image =
              loadElementImage(base, Json::Value(alone ? "0" : c.file), Json::Value());
          return image.empty() ? 0 : image.channels();
        },
        {kAddressSpace, 20, false, true});
    EXPECT_EQ(run.status, c.channels) << "signal " << run.signal << "\n" << run.err;
    EXPECT_LT(run.seconds, 10);
    // Standard output starts with the path on its own line and, for refused files, ends with the
    // load-failed line; for loaded files failed is empty and the end check always holds.
    const std::string failed = c.channels ? "" : std::string(logtext::kLoadFailed) + "\n";
    EXPECT_EQ(run.out.substr(0, path.size() + 1), path + "\n");
    EXPECT_EQ(run.out.substr(run.out.size() - failed.size()), failed);
    // A refusal is noted on standard error as montaja: path: note; with no note, standard error
    // must stay empty, since an empty prefix matches anything.
    const std::string note = *c.note ? "montaja: " + path + ": " + c.note : "";
    EXPECT_EQ(run.err.rfind(note, 0), 0u) << run.err;
    if (!*c.note) {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
}  // namespace montaja
