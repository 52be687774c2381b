#pragma once
// What the direct JPEG and PNG codecs share: the process-wide switch between
// them and the image library's general codecs (cv::imdecode, cv::imencode),
// the two forms the loader asks a picture in, and the size limits of the
// library's decoder. Both kinds of codec give the same bytes; the switch lets
// the tests compose a page with each and compare.

#include <atomic>

namespace montaja {

namespace detail {
inline std::atomic<bool> directCodecsOn{true};
}  // namespace detail

// On by default.
inline void setDirectCodecs(bool on) { detail::directCodecsOn.store(on); }
inline bool directCodecs() { return detail::directCodecsOn.load(); }

// As the library decodes with cv::IMREAD_UNCHANGED (kAsStored) and with
// cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION (kColour).
enum class DecodedForm { kAsStored, kColour };

// The library's decoder refuses a picture wider or taller than 2^20 pixels,
// or of more than 2^30 pixels, before it allocates for it.
inline bool withinDecoderLimits(long long width, long long height) {
  constexpr long long kMaxSide = 1LL << 20, kMaxPixels = 1LL << 30;
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

}  // namespace montaja
