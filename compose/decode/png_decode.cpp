#include "compose/decode/png_decode.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose/base/log_line.h"

namespace montaja {
namespace {

struct Source {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

// The most libpng may allocate at once while decoding `size` bytes: a chunk
// is never longer than the file, and the rest (row buffers of the widest
// picture the decoder takes, zlib's state) stays within kWorkBytes. libpng
// only warns about a chunk that declares 2 GiB and allocates for it; refused,
// it skips the chunk and meets the end of the bytes at once.
constexpr std::size_t kWorkBytes = 16u << 20;

png_voidp allocateWithin(png_structp png, png_alloc_size_t size) {
  const std::size_t limit = *static_cast<const std::size_t*>(png_get_mem_ptr(png));
  return size <= limit ? std::malloc(size) : nullptr;
}
void release(png_structp, png_voidp block) { std::free(block); }

// The library's reader fails the same way, with the same message, when
// libpng asks for bytes past the end.
void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  Source& source = *static_cast<Source*>(png_get_io_ptr(png));
  if (count > source.size - source.at) png_error(png, "PNG input buffer is incomplete");
  std::memcpy(out, source.data + source.at, count);
  source.at += count;
}

bool littleEndian() {
  const std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// libpng's default handlers' lines, through our console so that a decode
// run ahead of its turn keeps them for then. An error returns to the setjmp
// of the step that called libpng, a frame holding no C++ objects.
void errorLine(png_structp png, png_const_charp text) {
  errorText(std::string("libpng error: ") + (text ? text : "undefined") + "\n");
  png_longjmp(png, 1);
}
void warningLine(png_structp, png_const_charp text) {
  errorText(std::string("libpng warning: ") + text + "\n");
}

// One decode, with the library decoder's errors and warnings on standard
// error.
class PngReading {
 public:
  PngReading(const unsigned char* data, std::size_t size)
      : source_{data, size, 0}, allocationLimit_(std::max(size, kWorkBytes)) {
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, errorLine, warningLine,
                                    &allocationLimit_, allocateWithin, release);
    if (png_) {
      info_ = png_create_info_struct(png_);
      end_ = png_create_info_struct(png_);
    }
  }
  ~PngReading() { png_destroy_read_struct(&png_, &info_, &end_); }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;

  // The header chunks up to the image data; false when they are damaged or
  // cut short, or the bit depth is none PNG allows.
  bool readHeader() {
    if (!png_ || !info_ || !end_) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, &source_, readFromMemory);
    png_read_info(png_, info_);
    png_uint_32 width, height;
    png_get_IHDR(png_, info_, &width, &height, &depth_, &colourType_, nullptr, nullptr, nullptr);
    width_ = width;
    height_ = height;
    return depth_ <= 8 || depth_ == 16;
  }

  long long width() const { return width_; }
  long long height() const { return height_; }
  int bitDepth() const { return depth_; }
  int colourType() const { return colourType_; }
  bool hasTransparency() {
    png_bytep alpha;
    int count = 0;
    png_color_16p colour;
    png_get_tRNS(png_, info_, &alpha, &count, &colour);
    return count > 0;
  }

  // The library's transforms for an image of `image`'s type, then every
  // row and the chunks after them. False on damaged or missing data.
  bool readImage(cv::Mat& image, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    const bool colour = image.channels() > 1;
    if (image.depth() == CV_8U && depth_ == 16) {
      png_set_strip_16(png_);
    } else if (littleEndian()) {
      png_set_swap(png_);
    }
    if (image.channels() < 4) {
      png_set_strip_alpha(png_);
    } else {
      png_set_tRNS_to_alpha(png_);
    }
    if (colourType_ == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if ((colourType_ & PNG_COLOR_MASK_COLOR) == 0 && depth_ < 8) {
      png_set_expand_gray_1_2_4_to_8(png_);
    }
    if ((colourType_ & PNG_COLOR_MASK_COLOR) && colour) {
      png_set_bgr(png_);
    } else if (colour) {
      png_set_gray_to_rgb(png_);
    } else {
      png_set_rgb_to_gray(png_, 1, 0.299, 0.587);
    }
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    png_read_image(png_, rows);
    png_read_end(png_, end_);
    return true;
  }

 private:
  Source source_;
  std::size_t allocationLimit_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_infop end_ = nullptr;
  long long width_ = 0, height_ = 0;
  int depth_ = 0, colourType_ = 0;
};

// The type the library's decoder gives the stored picture.
int storedType(PngReading& png) {
  int channels = 1;
  switch (png.colourType()) {
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE:
      channels = png.hasTransparency() ? 4 : 3;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = 4;
      break;
  }
  return CV_MAKETYPE(png.bitDepth() == 16 ? CV_16U : CV_8U, channels);
}

}  // namespace

cv::Mat decodePng(const unsigned char* data, std::size_t size, DecodedForm form) {
  PngReading png(data, size);
  if (!png.readHeader()) return cv::Mat();
  if (!withinDecoderLimits(png.width(), png.height())) return cv::Mat();
  const int type = form == DecodedForm::kAsStored ? storedType(png) : CV_8UC3;
  cv::Mat image(static_cast<int>(png.height()), static_cast<int>(png.width()), type);
  std::vector<png_bytep> rows(image.rows);
  for (int y = 0; y < image.rows; ++y) rows[y] = image.ptr(y);
  if (!png.readImage(image, rows.data())) return cv::Mat();
  return image;
}

}  // namespace montaja
