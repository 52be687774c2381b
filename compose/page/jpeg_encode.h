#pragma once
// Encodes the page with libjpeg straight from its blue, green, red rows,
// giving the bytes of the image library's JPEG encoder (cv::imencode with
// cv::IMWRITE_JPEG_QUALITY) followed by patchJfifDensity: baseline Huffman
// tables, 2x2 chroma subsampling, no restart markers, and the JFIF header
// declaring `dpi` dots per inch (its low 16 bits) in both directions.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace montaja {

// True when the library would pick its JPEG encoder for this extension (the
// output name's last dot onward): its letters and digits up to the first
// other character are jpg, jpeg or jpe, in any case.
bool namesJpeg(const std::string& extension);

// page: 8-bit, three channels, not empty; quality 1 to 100. Colour is
// stored at half resolution each way (libjpeg's default), or at full
// resolution with `fullChroma`: a small picture of fine detail keeps its
// colours. Replaces `bytes`. On a libjpeg error returns false with its
// message in `error`.
bool encodeJpeg(const cv::Mat& page, int quality, int dpi, std::vector<unsigned char>& bytes,
                std::string& error, bool fullChroma = false);

}  // namespace montaja
