/*
 * Opens a HEIF file held in memory with libheif, under montaja's limits and with the checked HEVC
 * decoder, and turns the decoded samples into BGR OpenCV images. heifPrimaryImage fills the
 * context, and the returned handle depends on it. The decode asks for the chroma from
 * heifInterleavedChroma. heifSamples then wraps the decoded plane without copying it, so the
 * heif_image must outlive that Mat until heifSamplesToBgr has converted it.
 */
#include "compose/codecs/heif_context.h"

#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "compose/codecs/heif_hevc_decoder.h"
#include "compose/codecs/heif_items.h"
#include "compose/decode/picture_header.h"

namespace montaja {
namespace {

// libheif's own limits, as montaja's: the pictures it decodes, one
// allocation, the grid tiles and items (heif_items.h), colour profiles.
heif_security_limits securityLimits() {
  // Starts from libheif's global limits, so each limit not set here keeps libheif's value.
  heif_security_limits limits = *heif_get_global_security_limits();
  limits.max_image_size_pixels = kMaxPicturePixels;
  limits.max_memory_block_size = kMaxPictureBytes;
  limits.max_number_of_tiles = kMaxHeifCodedImages;
  limits.max_items = kMaxHeifItems;
  limits.max_color_profile_size = kMaxHeifProfileBytes;
  return limits;
}

}  // namespace

std::string heifReason(const heif_error& error) {
  std::string text = std::string("HEIF ") + error.message;
  // Trims trailing newlines, carriage returns and spaces, so "Invalid input\n" becomes "HEIF
  // Invalid input".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

HeifHandle heifPrimaryImage(const unsigned char* file, std::size_t count, HeifContext& context,
                            std::string& why) {
  context.reset(heif_context_alloc());
  // Static, so the limits are built once, on the first call.
  static const heif_security_limits limits = securityLimits();
  heif_context_set_security_limits(context.get(), &limits);
  heif_register_decoder(context.get(), &checkedHevcDecoder());
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), file, count, nullptr);
  heif_image_handle* handle = nullptr;
  // The handle is requested only after a successful read, so on any failure the returned handle is
  // empty.
  if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context.get(), &handle);
  if (error.code != heif_error_Ok) why = heifReason(error);
  return HeifHandle(handle);
}

heif_chroma heifInterleavedChroma(bool alpha, bool deep) {
  if (deep) return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
  return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

cv::Mat heifSamples(const heif_image* image, bool alpha, bool deep) {
  int stride = 0;
  const std::uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int width = heif_image_get_primary_width(image);
  const int height = heif_image_get_primary_height(image);
  // A missing plane or a zero size gives an empty Mat rather than a view of nothing.
  if (pixels == nullptr || width < 1 || height < 1) return cv::Mat();
  return cv::Mat(height, width, CV_MAKETYPE(deep ? CV_16U : CV_8U, alpha ? 4 : 3),
                 const_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(stride));
}

void heifSamplesToBgr(const cv::Mat& rgb, int bits, cv::Mat& bgr) {
  const int order = rgb.channels() == 4 ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR;
  if (rgb.depth() == CV_8U) {
    cv::cvtColor(rgb, bgr, order);
    return;
  }
  cv::Mat rounded;
  // Maps the full range onto 0–255. For 10 bits the factor is 255/1023, so 1023 becomes 255 and
  // 512 becomes 127.6, which rounds to 128.
  rgb.convertTo(rounded, CV_8U, 255.0 / ((1 << bits) - 1));
  cv::cvtColor(rounded, bgr, order);
}

}  // namespace montaja
