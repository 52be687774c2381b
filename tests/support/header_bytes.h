#pragma once
// Tiny encoded pictures whose headers are rewritten to declare other sizes,
// frame types or layouts, for the tests of what a header says and of the
// loader meeting such files.

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace montaja::test {

extern const cv::Mat kTiny;       // 3 x 2, three channels
extern const cv::Mat kTinyAlpha;  // 3 x 2, four channels

// The picture encoded by the image library under `extension` (".png", ...).
std::string encoded(const char* extension, const cv::Mat& picture,
                    const std::vector<int>& params = {});

// Each declares `width` x `height` in its header; the pixels stay kTiny's.
std::string png(std::uint32_t width, std::uint32_t height, const cv::Mat& picture = kTiny);
// The tiny JPEG behind an EXIF block, so that the frame header is not the
// first segment, with its frame header's size and marker replaced.
std::string jpeg(std::uint16_t width, std::uint16_t height, const char* frame = "\xFF\xC0");
std::string bmp(std::int32_t width, std::int32_t height);
// A TIFF header and a first directory holding width, height, bits per
// sample and samples per pixel (LONG, LONG, SHORT, SHORT), in either byte
// order, classic or big; no pixel data.
std::string tiff(std::uint64_t width, std::uint64_t height, int bits, int samples,
                 bool little = true, bool big = false);
// A WebP with alpha (an extended VP8X header) whose canvas size is replaced.
std::string webpCanvas(std::uint32_t width, std::uint32_t height);

}  // namespace montaja::test
