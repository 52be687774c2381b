#pragma once
// Encodes the page with libjpeg straight from its blue, green, red rows,
// giving the bytes of the image library's JPEG encoder (cv::imencode with
// cv::IMWRITE_JPEG_QUALITY) followed by patchJfifDensity: baseline Huffman
// tables, 2x2 chroma subsampling, no restart markers, and the JFIF header
// declaring `dpi` dots per inch (its low 16 bits) in both directions. A page
// taller than a band is encoded on the loop threads (jpeg_bands.h), to the
// same bytes.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace montaja {

// True when the library would pick its JPEG encoder for this extension (the
// output name's last dot onward): its letters and digits up to the first
// other character are jpg, jpeg or jpe, in any case.
bool namesJpeg(const std::string& extension);

// How a page is encoded.
struct JpegForm {
  int quality = 96;  // 1 to 100
  int dpi = 300;     // the density declared in the JFIF header
  // Colour at full resolution instead of half each way (libjpeg's
  // default): a small picture of fine detail keeps its colours.
  bool fullChroma = false;
  bool srgbProfile = false;  // the sRGB ICC profile in APP2 (convert_to_srgb.h)
  // Page rows each thread of the banded encode takes at a time, rounded
  // down to whole MCU rows (16, or 8 at full chroma), at least one; 0
  // encodes the whole page on the calling thread. The bytes are the same.
  int bandRows = 64;
};

// page: 8-bit, three channels, not empty. Replaces `bytes`. On a libjpeg
// error returns false with its message in `error`.
bool encodeJpeg(const cv::Mat& page, const JpegForm& form, std::vector<unsigned char>& bytes,
                std::string& error);

}  // namespace montaja
