#pragma once
// A HEIF file opened by libheif as montaja opens every one: its limits
// (heif_items.h's and the decode's own), HEVC through heif_hevc_decoder.h.
// Shared by the whole-picture decode and the tile-by-tile one, so that both
// read a file the same way.

#include <libheif/heif.h>

#include <cstddef>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace montaja {

struct HeifContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextFree>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleRelease>;
using HeifImage = std::unique_ptr<heif_image, HeifImageRelease>;

// libheif's reason, on one line: some of its messages end in a newline.
std::string heifReason(const heif_error& error);

// The file's primary image, read into `context` (which must outlive it),
// or none, with libheif's reason in `why`. The file's bytes are not copied.
HeifHandle heifPrimaryImage(const unsigned char* file, std::size_t count, HeifContext& context,
                            std::string& why);

// The interleaved RGB chroma the decode asks for: with alpha or not, 8 bits
// or 16 (little-endian) for deeper samples.
heif_chroma heifInterleavedChroma(bool alpha, bool deep);

// The decoded image's interleaved samples as they lie in it (RGB or RGBA,
// 16-bit when `deep`), not copied; empty when it holds none.
cv::Mat heifSamples(const heif_image* image, bool alpha, bool deep);

// Those samples as montaja's pixels: blue, green, red (and alpha), samples
// of `bits` bits rounded to 8, into `bgr` (an image of their size and
// type, or a region of one, is written in place).
void heifSamplesToBgr(const cv::Mat& rgb, int bits, cv::Mat& bgr);

}  // namespace montaja
