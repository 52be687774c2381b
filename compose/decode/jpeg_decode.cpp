#include "compose/decode/jpeg_decode.h"

#include <vector>

#include "compose/decode/jpeg_errors.h"

namespace montaja {
namespace {

// One decode. Each step that calls libjpeg sets its own return point for
// libjpeg's errors, so that a longjmp never leaves a frame holding C++
// objects.
class Decompression {
 public:
  Decompression(const unsigned char* data, std::size_t size) : data_(data), size_(size) {
    info_.err = jumpingErrors(errors_);
  }
  ~Decompression() { jpeg_destroy_decompress(&info_); }
  Decompression(const Decompression&) = delete;
  Decompression& operator=(const Decompression&) = delete;

  const jpeg_decompress_struct& info() const { return info_; }

  // False when the header is damaged or cut short. The bytes are read as
  // libjpeg reads a file: where they end, it warns "Premature end of JPEG
  // file" and goes on as if an end marker followed, so that the rows past
  // the data come out as a decode of the file gives them (grey, or from the
  // scans so far).
  bool readHeader() {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&info_);
    jpeg_mem_src(&info_, data_, static_cast<unsigned long>(size_));
    return jpeg_read_header(&info_, TRUE) == JPEG_HEADER_OK;
  }

  // Asks for the picture at 1/shrink of its size (1, 2, 4 or 8), scaled
  // while it is decoded; the size that gives. False on an error.
  bool scale(int shrink, int& width, int& height) {
    if (setjmp(errors_.jump)) return false;
    info_.scale_num = 1;
    info_.scale_denom = static_cast<unsigned>(shrink);
    jpeg_calc_output_dimensions(&info_);
    width = static_cast<int>(info_.output_width);
    height = static_cast<int>(info_.output_height);
    return true;
  }

  // False on an error.
  bool start(J_COLOR_SPACE space) {
    if (setjmp(errors_.jump)) return false;
    info_.out_color_space = space;
    return jpeg_start_decompress(&info_) == TRUE;
  }

  // 1 when the next row was decoded into `row`, -1 on an error.
  int readRow(unsigned char* row) {
    if (setjmp(errors_.jump)) return -1;
    JSAMPROW rows[1] = {row};
    return static_cast<int>(jpeg_read_scanlines(&info_, rows, 1));
  }

  // Reads to the end marker for its warnings; an error here keeps the rows.
  void finish() {
    if (setjmp(errors_.jump)) return;
    jpeg_finish_decompress(&info_);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  jpeg_decompress_struct info_{};
  JpegErrors errors_{};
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
                        JpegRowSink& sink, int shrink) {
  Decompression jpeg(data, size);
  if (!jpeg.readHeader()) return JpegRows::kFailed;
  const jpeg_decompress_struct& info = jpeg.info();
  if (!withinDecoderLimits(info.image_width, info.image_height)) return JpegRows::kFailed;
  int width = 0, height = 0;
  if (!jpeg.scale(shrink, width, height)) return JpegRows::kFailed;
  const bool grey = info.num_components == 1 && form == DecodedForm::kAsStored;
  const bool cmyk = info.num_components == 4;
  if (!sink.begin(width, height, grey ? 1 : 3)) return JpegRows::kDeclined;
  if (!jpeg.start(cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGR)) return JpegRows::kFailed;
  std::vector<unsigned char> cmykRow(cmyk ? 4 * static_cast<std::size_t>(width) : 0);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = sink.row(y);
    if (jpeg.readRow(cmyk ? cmykRow.data() : row) != 1) return JpegRows::kFailed;
    if (cmyk) cmykToBgr(cmykRow.data(), row, width);
    sink.rowDone(y);
  }
  jpeg.finish();
  return JpegRows::kDecoded;
}

cv::Mat decodeJpegInks(const unsigned char* data, std::size_t size, int shrink, bool& inverted) {
  Decompression jpeg(data, size);
  if (!jpeg.readHeader()) return cv::Mat();
  const jpeg_decompress_struct& info = jpeg.info();
  int width = 0, height = 0;
  if (info.num_components != 4 || !withinDecoderLimits(info.image_width, info.image_height) ||
      !jpeg.scale(shrink, width, height) || !jpeg.start(JCS_CMYK)) {
    return cv::Mat();
  }
  inverted = info.saw_Adobe_marker;
  cv::Mat inks(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y) {
    if (jpeg.readRow(inks.ptr(y)) != 1) return cv::Mat();
  }
  jpeg.finish();
  return inks;
}

cv::Mat decodeJpeg(const unsigned char* data, std::size_t size, DecodedForm form, int shrink) {
  WholePicture picture;
  if (decodeJpegRows(data, size, form, picture, shrink) != JpegRows::kDecoded) return cv::Mat();
  return picture.image();
}

}  // namespace montaja
