#pragma once
// Stretches a JPEG to its box while it is decoded, so that the whole picture
// is never held: each decoded row is converted to sRGB when asked, mirrored
// and given alpha as the loader's later steps would, and handed to the
// row-wise bicubic resize. The pixels are those of decoding, converting,
// mirroring, adding alpha, then resizeBicubic.

#include <cstddef>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "compose/colour/matrix_shaper.h"
#include "compose/decode/jpeg_decode.h"
#include "compose/imaging/kept_images.h"
#include "compose/imaging/resize_bicubic.h"

namespace montaja {

struct RowSteps {
  bool mirrored = false;  // EXIF orientation 2
  int alpha = -1;         // the alpha byte of every pixel, or -1 for none
  // Converts the decoded rows to sRGB when they hold fewer pixels than the
  // box; otherwise the caller converts the box.
  const MatrixShaper* colour = nullptr;
};

class FitWhileDecoding : public JpegRowSink {
 public:
  // Into `target`: an image of the box's size and the steps' type (4
  // channels with alpha, else 3), or empty for one allocated here at `box`,
  // from `kept` when given.
  FitWhileDecoding(cv::Mat& target, cv::Size box, RowSteps steps,
                   const KeptImages* kept = nullptr);

  // Declines pictures of one channel, and those the row-wise resize does
  // not take; and when the target cannot be allocated.
  bool begin(int width, int height, int channels) override;
  unsigned char* row(int y) override;
  void rowDone(int y) override;

  // Whether the rows were converted by `colour` before they were stretched.
  bool converted() const { return converting_; }

 private:
  void add(const unsigned char* decoded);  // one decoded row, stepped and stretched

  cv::Mat& target_;
  cv::Size box_;
  RowSteps steps_;
  const KeptImages* kept_;
  bool converting_ = false;
  int width_ = 0, height_ = 0, batch_ = 1;  // batch_: rows held before they are stretched
  std::unique_ptr<BicubicRows> resize_;
  std::vector<unsigned char> decoded_, stepped_;
};

}  // namespace montaja
