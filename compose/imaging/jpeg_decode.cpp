#include "compose/imaging/jpeg_decode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compose/imaging/jpeg_errors.h"

namespace montaja {
namespace {

// The whole file is given at once: when libjpeg asks for more there is none,
// and it suspends where it stands, as in the library's decoder.
// (jpeg_mem_src would invent an end marker and decode the rest as grey.)
void noAction(j_decompress_ptr) {}
boolean noMoreData(j_decompress_ptr) { return FALSE; }
void skipData(j_decompress_ptr info, long count) {
  jpeg_source_mgr& source = *info->src;
  if (count <= 0) return;
  const std::size_t skipped = std::min(static_cast<std::size_t>(count), source.bytes_in_buffer);
  source.next_input_byte += skipped;
  source.bytes_in_buffer -= skipped;
}

// One decode. Each step that calls libjpeg sets its own return point for
// libjpeg's errors, so that a longjmp never leaves a frame holding C++
// objects.
class Decompression {
 public:
  Decompression(const unsigned char* data, std::size_t size) {
    info_.err = jumpingErrors(errors_);
    source_.next_input_byte = data;
    source_.bytes_in_buffer = size;
    source_.init_source = noAction;
    source_.fill_input_buffer = noMoreData;
    source_.skip_input_data = skipData;
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.term_source = noAction;
  }
  ~Decompression() { jpeg_destroy_decompress(&info_); }
  Decompression(const Decompression&) = delete;
  Decompression& operator=(const Decompression&) = delete;

  const jpeg_decompress_struct& info() const { return info_; }

  // False when the header is damaged or cut short.
  bool readHeader() {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&info_);
    info_.src = &source_;
    return jpeg_read_header(&info_, TRUE) == JPEG_HEADER_OK;
  }

  // False on an error, and when a multi-scan picture's data ends: those are
  // read whole before the first row.
  bool start(J_COLOR_SPACE space) {
    if (setjmp(errors_.jump)) return false;
    info_.out_color_space = space;
    return jpeg_start_decompress(&info_) == TRUE;
  }

  // 1 when the next row was decoded into `row`, 0 when the data ended
  // before it (`row` untouched), -1 on an error.
  int readRow(unsigned char* row) {
    if (setjmp(errors_.jump)) return -1;
    JSAMPROW rows[1] = {row};
    return static_cast<int>(jpeg_read_scanlines(&info_, rows, 1));
  }

  // Reads to the end marker for its warnings; a picture cut short fails
  // here, and keeps its rows.
  void finish() {
    if (setjmp(errors_.jump)) return;
    jpeg_finish_decompress(&info_);
  }

 private:
  jpeg_decompress_struct info_{};
  JpegErrors errors_{};
  jpeg_source_mgr source_{};
};

// The library's conversion of libjpeg's CMYK rows into blue, green, red.
void cmykToBgr(const unsigned char* cmyk, unsigned char* bgr, int width) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const int k = cmyk[3];
    bgr[0] = static_cast<unsigned char>(k - ((255 - cmyk[2]) * k >> 8));
    bgr[1] = static_cast<unsigned char>(k - ((255 - cmyk[1]) * k >> 8));
    bgr[2] = static_cast<unsigned char>(k - ((255 - cmyk[0]) * k >> 8));
  }
}

// Rows decoded straight into the picture.
class WholePicture : public JpegRowSink {
 public:
  bool begin(int width, int height, int channels) override {
    image_.create(height, width, CV_8UC(channels));
    return true;
  }
  unsigned char* row(int y) override { return image_.ptr(y); }
  void rowDone(int) override {}
  cv::Mat& image() { return image_; }

 private:
  cv::Mat image_;
};

}  // namespace

JpegRows decodeJpegRows(const unsigned char* data, std::size_t size, DecodedForm form,
                        JpegRowSink& sink) {
  Decompression jpeg(data, size);
  if (!jpeg.readHeader()) return JpegRows::kFailed;
  const jpeg_decompress_struct& info = jpeg.info();
  const int width = static_cast<int>(info.image_width);
  const int height = static_cast<int>(info.image_height);
  if (!withinDecoderLimits(width, height)) return JpegRows::kFailed;
  const bool grey = info.num_components == 1 && form == DecodedForm::kAsStored;
  const bool cmyk = info.num_components == 4;
  if (!sink.begin(width, height, grey ? 1 : 3)) return JpegRows::kDeclined;
  if (!jpeg.start(cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGR)) return JpegRows::kFailed;
  std::vector<unsigned char> cmykRow(cmyk ? 4 * static_cast<std::size_t>(width) : 0);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (grey ? 1 : 3);
  const unsigned char* last = nullptr;
  // Every row is asked for even after the data ended, as the library does.
  for (int y = 0; y < height; ++y) {
    unsigned char* row = sink.row(y);
    const int decoded = jpeg.readRow(cmyk ? cmykRow.data() : row);
    // With no row decoded at all the library would copy a row buffer it
    // never wrote (zeros, or an earlier picture's bytes): fail instead.
    if (decoded < 0 || (decoded == 0 && y == 0)) return JpegRows::kFailed;
    if (decoded == 0) {
      if (row != last) std::memcpy(row, last, rowBytes);
    } else if (cmyk) {
      cmykToBgr(cmykRow.data(), row, width);
    }
    sink.rowDone(y);
    last = row;
  }
  jpeg.finish();
  return JpegRows::kDecoded;
}

cv::Mat decodeJpeg(const unsigned char* data, std::size_t size, DecodedForm form) {
  WholePicture picture;
  if (decodeJpegRows(data, size, form, picture) != JpegRows::kDecoded) return cv::Mat();
  return picture.image();
}

}  // namespace montaja
