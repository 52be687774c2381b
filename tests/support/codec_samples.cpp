/*
 * Builds JPEG and PNG files in memory from seeded random samples, so decoder tests can vary format
 * options, and finds chunks, markers and scan data in the resulting bytes. jpegFile draws smooth
 * noisy samples and passes them to compressJpeg, which writes through libjpeg into a malloc'd
 * memory buffer; a libjpeg error jumps back to a setjmp point. pngFile packs random row bytes and
 * prepares the palette, tRNS, eXIf and text extras, then compressPng writes them through pngWrite
 * into a vector. Either file comes back empty, with a test failure recorded, when the library
 * rejects the options.
 */
#include "tests/support/codec_samples.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "compose/decode/jpeg_errors.h"

namespace montaja::test {
namespace {

// Smooth shapes under grain, `channels` samples a pixel.
cv::Mat smoothSamples(int width, int height, int channels, std::uint64_t seed) {
  // The same seed always yields the same samples, so a failing file can be rebuilt exactly.
  cv::RNG rng(seed);
  // The coarse grid is about a sixth of the size plus 2, so the cubic upscale gives smooth
  // gradients; for example, 60x30 gives a coarse grid 12 wide and 7 tall.
  cv::Mat coarse(height / 6 + 2, width / 6 + 2, CV_8UC(channels));
  cv::Mat grain(height, width, CV_8UC(channels));
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
  rng.fill(grain, cv::RNG::UNIFORM, 0, 48);
  cv::Mat smooth;
  cv::resize(coarse, smooth, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  // The grain adds 0..47 to each sample, and 8-bit matrix addition saturates, so sums above 255
  // stay at 255.
  return smooth + grain;
}

// Two channels map to JCS_UNKNOWN because libjpeg has no two-component colour space; any count
// other than 1, 2 or 3 is treated as CMYK.
J_COLOR_SPACE inputSpace(int channels) {
  switch (channels) {
    case 1:
      return JCS_GRAYSCALE;
    case 2:
      return JCS_UNKNOWN;
    case 3:
      return JCS_RGB;
    default:
      return JCS_CMYK;
  }
}

// This mirrors inputSpace: JCS_UNKNOWN means 2 components, and YCCK counts 4 because it is written
// from CMYK samples. Every other stored space counts 3.
int componentsOf(J_COLOR_SPACE stored) {
  switch (stored) {
    case JCS_GRAYSCALE:
      return 1;
    case JCS_UNKNOWN:
      return 2;
    case JCS_CMYK:
    case JCS_YCCK:
      return 4;
    default:
      return 3;
  }
}

bool compressJpeg(jpeg_compress_struct& info, JpegErrors& errors, const JpegOptions& options,
                  const cv::Mat& samples, jpeg_scan_info* scans, unsigned char** out,
                  unsigned long* size) {
  // When libjpeg's error handler jumps to errors.jump, control resumes here and the call returns
  // false; the caller still destroys the struct and frees out.
  if (setjmp(errors.jump)) return false;
  // Creation follows setjmp so that a failure during creation also lands on the jump point.
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(options.width);
  info.image_height = static_cast<JDIMENSION>(options.height);
  info.input_components = samples.channels();
  info.in_color_space = inputSpace(samples.channels());
  // jpeg_set_defaults reads in_color_space, so that value must be set first, and it resets colour
  // space, quality and sampling, so those are set after it.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, options.stored);
  jpeg_set_quality(&info, options.quality, TRUE);
  // A lumaH of 0 keeps libjpeg's default sampling; any other value sets both factors of the first
  // component.
  if (options.lumaH > 0) {
    info.comp_info[0].h_samp_factor = options.lumaH;
    info.comp_info[0].v_samp_factor = options.lumaV;
  }
  info.arith_code = options.arithmetic;
  info.optimize_coding = options.optimized;
  info.restart_in_rows = options.restartRows;
  if (options.progressive) jpeg_simple_progression(&info);
  // This comes after jpeg_simple_progression, so when both options are on, this scan list replaces
  // the progressive one.
  if (options.scanPerComponent) {
    // Each scan covers one component over the full spectral range 0..63 with no successive
    // approximation, giving non-interleaved sequential scans; four slots cover the largest
    // component count.
    for (int c = 0; c < info.num_components; ++c) scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
    info.scan_info = scans;
    info.num_scans = info.num_components;
  }
  jpeg_start_compress(&info, TRUE);
  // Markers may only be written between jpeg_start_compress and the first scanline.
  if (!options.app1.empty()) {
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(options.app1.data()),
                      static_cast<unsigned int>(options.app1.size()));
  }
  for (int y = 0; y < options.height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.ptr(y));
    jpeg_write_scanlines(&info, &row, 1);
  }
  // out and size describe a complete file only after this call.
  jpeg_finish_compress(&info);
  return true;
}

// The I/O pointer is the vector given to png_set_write_fn, so each chunk of output is appended to
// it.
void pngWrite(png_structp png, png_bytep data, png_size_t count) {
  auto& out = *static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out.insert(out.end(), data, data + count);
}

// Nothing is buffered outside the vector, so flushing has nothing to do.
void pngFlush(png_structp) {}

// Palette and plain grey both store one sample per pixel.
int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// What the tRNS chunk and the palette hold.
struct PngExtras {
  // Filled only for palette images, with 1 << bitDepth entries.
  std::vector<png_color> palette;
  // Per-entry alphas for the first palette entries, used in place of a single transparent colour.
  std::vector<png_byte> paletteAlpha;
  // The single grey or RGB value that tRNS marks as transparent in non-palette images.
  png_color_16 transparent{};
  std::string exif;
};

bool compressPng(png_structp png, png_infop info, const PngOptions& options, PngExtras& extras,
                 png_bytepp rows, std::vector<unsigned char>* out) {
  // A png_error, including one from an invalid depth and colour type combination, returns here as
  // false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, pngWrite, pngFlush);
  png_set_IHDR(png, info, options.width, options.height, options.bitDepth, options.colourType,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (options.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, extras.palette.data(), static_cast<int>(extras.palette.size()));
  }
  // A palette tRNS carries alphas per entry; otherwise it carries one colour value.
  if (options.transparency && options.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_tRNS(png, info, extras.paletteAlpha.data(),
                 static_cast<int>(extras.paletteAlpha.size()), nullptr);
  } else if (options.transparency) {
    png_set_tRNS(png, info, nullptr, 1, &extras.transparent);
  }
  if (options.exif) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(extras.exif.size()),
                   reinterpret_cast<png_bytep>(&extras.exif[0]));
  }
  png_text text{};
  // The strings are local arrays because png_text takes non-const char pointers.
  char key[] = "Comment", value[] = "written for the decoder tests";
  if (options.text) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = value;
    png_set_text(png, info, &text, 1);
  }
  // libpng requires the header chunks, then the image rows, then the end chunk, in this order.
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Sets the samples of every fifth pixel of 8- and 16-bit rows to the
// transparent grey or RGB value (smaller depths meet it by chance).
void useTransparentValue(const PngOptions& options, const png_color_16& value,
                         std::vector<unsigned char>& samples, std::size_t rowBytes) {
  // Below 8 bits several pixels share a byte, so no pixel is stamped.
  if (options.bitDepth < 8) return;
  const int bytes = options.bitDepth / 8;
  const int channels = channelsOf(options.colourType);
  const std::uint16_t wanted[3] = {channels == 1 ? value.gray : value.red, value.green, value.blue};
  for (int y = 0; y < options.height; ++y) {
    // Starting at y % 5 shifts the marks diagonally: row 0 marks x 0, 5, 10, and row 1 marks x 1,
    // 6, 11.
    for (int x = y % 5; x < options.width; x += 5) {
      unsigned char* pixel =
          &samples[y * rowBytes + static_cast<std::size_t>(x) * channels * bytes];
      for (int c = 0; c < channels; ++c) {
        // 16-bit samples are big-endian: the high byte goes first and the low byte last. For 8
        // bits, bytes - 1 is 0, so byte c takes the low 8 bits of wanted[c].
        if (bytes == 2) pixel[2 * c] = static_cast<unsigned char>(wanted[c] >> 8);
        pixel[bytes * c + bytes - 1] = static_cast<unsigned char>(wanted[c]);
      }
    }
  }
}

}  // namespace

std::vector<unsigned char> jpegFile(const JpegOptions& options, std::uint64_t seed) {
  const int components = componentsOf(options.stored);
  // YCCK is written from CMYK samples, like CMYK.
  const cv::Mat samples = smoothSamples(options.width, options.height, components, seed);
  jpeg_compress_struct info{};
  JpegErrors errors{};
  // The error manager must be in place before jpeg_create_compress runs inside compressJpeg.
  info.err = jumpingErrors(errors);
  jpeg_scan_info scans[4];
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool written = compressJpeg(info, errors, options, samples, scans, &out, &size);
  std::vector<unsigned char> file;
  if (written) file.assign(out, out + size);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocates with malloc and leaves the freeing to the caller; out stays null if
  // nothing was allocated.
  std::free(out);
  EXPECT_TRUE(written) << "libjpeg refused the options";
  return file;
}

std::vector<unsigned char> pngFile(const PngOptions& options, std::uint64_t seed) {
  cv::RNG rng(seed);
  // Bits per row are rounded up to whole bytes: a 2-bit palette image 10 wide takes (20 + 7) / 8 =
  // 3 bytes, and 16-bit RGB 3 wide takes 144 / 8 = 18 bytes.
  const std::size_t rowBytes =
      (static_cast<std::size_t>(options.width) * channelsOf(options.colourType) * options.bitDepth +
       7) /
      8;
  std::vector<unsigned char> samples(rowBytes * options.height);
  for (unsigned char& sample : samples) sample = static_cast<unsigned char>(rng.uniform(0, 256));
  PngExtras extras;
  if (options.colourType == PNG_COLOR_TYPE_PALETTE) {
    // With 1 << bitDepth entries, every packed random index falls inside the palette.
    extras.palette.resize(std::size_t{1} << options.bitDepth);
    for (png_color& entry : extras.palette) {
      entry = {static_cast<png_byte>(rng.uniform(0, 256)),
               static_cast<png_byte>(rng.uniform(0, 256)),
               static_cast<png_byte>(rng.uniform(0, 256))};
    }
    const png_byte alphas[] = {0, 255, 128, 1, 254, 64};
    // At most six alphas are used; a 1-bit palette has two entries, so only 0 and 255 are kept.
    extras.paletteAlpha.assign(alphas, alphas + std::min<std::size_t>(6, extras.palette.size()));
  }
  // top is the largest sample value; at 8 bits the transparent grey is 85 and RGB is 51, 127, 255.
  const std::uint16_t top = static_cast<std::uint16_t>((1u << options.bitDepth) - 1);
  extras.transparent.gray = static_cast<std::uint16_t>(top / 3);
  extras.transparent.red = static_cast<std::uint16_t>(top / 5);
  extras.transparent.green = static_cast<std::uint16_t>(top / 2);
  extras.transparent.blue = top;
  if (options.transparency) useTransparentValue(options, extras.transparent, samples, rowBytes);
  // Big-endian TIFF header, one directory entry: orientation 6.
  extras.exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
  std::vector<png_bytep> rows(options.height);
  for (int y = 0; y < options.height; ++y) rows[y] = &samples[y * rowBytes];

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<unsigned char> file;
  // Short-circuiting means compressPng is skipped when no info struct was created.
  const bool written = info && compressPng(png, info, options, extras, rows.data(), &file);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(written) << "libpng refused the options";
  // Any bytes already written before a failure are dropped.
  if (!written) file.clear();
  return file;
}

std::size_t pngChunk(const std::vector<unsigned char>& file, const char* type) {
  // Offset 8 skips the signature. Each chunk has a 4-byte length, a 4-byte type, its data and a
  // 4-byte CRC, hence the step of 12 plus length. The result is the offset of the length field.
  std::size_t at = 8;
  while (at + 8 <= file.size()) {
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
    at += 12 + length;
  }
  return std::string::npos;
}

std::size_t jpegMarker(const std::vector<unsigned char>& file, unsigned char code) {
  // This starts after SOI and scans byte by byte without parsing segments, so it returns the first
  // FF followed by code anywhere in the file.
  for (std::size_t at = 2; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == code) return at;
  }
  return std::string::npos;
}

// n counts SOS markers from 1; a value of 0 never reaches zero again, so the search returns npos.
std::size_t jpegScanData(const std::vector<unsigned char>& file, int n) {
  for (std::size_t at = 2; at + 3 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == 0xDA && --n == 0) {
      // The SOS length counts its own two bytes, so adding it to at + 2 lands on the first
      // entropy-coded byte; for example, an SOS at 600 with length 12 gives 614.
      return at + 2 + (file[at + 2] << 8 | file[at + 3]);
    }
  }
  return std::string::npos;
}

}  // namespace montaja::test
