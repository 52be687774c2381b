#pragma once
// Picture files written with libjpeg and libpng directly, in the forms the
// image library's own encoders never make: every chroma sampling,
// progressive, arithmetic-coded and one-scan-per-component JPEG, restart
// markers, RGB, CMYK, YCCK and two-component JPEG; PNG of every colour type
// and bit depth, with tRNS, interlaced, with eXIf and tEXt chunks. JPEG
// samples are smooth shapes under grain, PNG samples random: every row
// differs, so that a row repeated or out of place shows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// After <cstdio>: libjpeg's header uses FILE and size_t without including them.
#include <jpeglib.h>
#include <png.h>

namespace montaja::test {

struct JpegOptions {
  int width = 61;
  int height = 45;
  // The file's colour space: JCS_YCbCr (from RGB samples), JCS_RGB,
  // JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK (both from CMYK samples), or
  // JCS_UNKNOWN for a two-component file.
  J_COLOR_SPACE stored = JCS_YCbCr;
  // The first component's sampling factors (the others 1 x 1); 0 keeps
  // libjpeg's default for the colour space.
  int lumaH = 0;
  int lumaV = 0;
  bool progressive = false;
  bool arithmetic = false;
  bool optimized = false;         // Huffman tables fitted to the picture
  bool scanPerComponent = false;  // sequential, one scan per component
  int restartRows = 0;            // a restart marker every this many MCU rows
  int quality = 90;
  std::string app1;  // an APP1 segment's body, written before the frame
};

// The whole file; empty (and a failed expectation) when libjpeg refuses the options.
std::vector<unsigned char> jpegFile(const JpegOptions& options, std::uint64_t seed);

struct PngOptions {
  int width = 37;
  int height = 23;
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  // A tRNS chunk: alpha for some palette entries, or one grey or RGB value
  // that every fifth pixel takes.
  bool transparency = false;
  bool exif = false;  // an eXIf chunk (orientation 6) before the image data
  bool text = false;  // a tEXt chunk before the image data
};

std::vector<unsigned char> pngFile(const PngOptions& options, std::uint64_t seed);

// The offset of the first chunk of this type (its length word), or npos.
std::size_t pngChunk(const std::vector<unsigned char>& file, const char* type);

// The offset of the first FF `code` marker pair after the start marker, or npos.
std::size_t jpegMarker(const std::vector<unsigned char>& file, unsigned char code);

// Where the nth scan's entropy-coded data starts (n from 1), or npos.
std::size_t jpegScanData(const std::vector<unsigned char>& file, int n);

}  // namespace montaja::test
