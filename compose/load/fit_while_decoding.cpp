/*
 * Receives a JPEG's decoded rows one by one and streams them into a bicubic resize to a fixed box.
 * Along the way it can convert colour in batches, mirror rows and add a constant alpha. The
 * decoder calls begin once, then row(y) to get a buffer and rowDone(y) after filling it, for y in
 * increasing order. Rows are held only until their batch is flushed.
 */
#include "compose/load/fit_while_decoding.h"

#include <algorithm>

namespace montaja {

FitWhileDecoding::FitWhileDecoding(cv::Mat& target, cv::Size box, RowSteps steps,
                                   const KeptImages* kept)
    : target_(target), box_(box), steps_(steps), kept_(kept) {}

namespace {

// Rows converted to sRGB are gathered so that every core converts them.
constexpr int kConvertedRows = 32;

}  // namespace

bool FitWhileDecoding::begin(int width, int height, int channels) {
  const int type = steps_.alpha >= 0 ? CV_8UC4 : CV_8UC3;
  if (channels != 3 || !BicubicRows::available(type)) return false;
  // Colour is converted here only when the picture has fewer pixels than the box, as with
  // 2000×1500 into 2400×1800. Otherwise the caller converts the stretched image.
  converting_ = steps_.colour && 1LL * width * height < 1LL * box_.width * box_.height;
  width_ = width;
  height_ = height;
  // Each row's slot is y % batch_, so a batch of 32 reuses the same buffer every 32 rows.
  batch_ = converting_ ? std::min(kConvertedRows, height) : 1;
  try {
    if (target_.empty()) {
      // A row to spare: the photo window's vector scan reads four bytes at
      // every pixel.
      createImage(target_, box_.height + 1, box_.width, type, kept_);
      // The view keeps the box height while the spare row stays allocated beneath it.
      target_ = target_.rowRange(0, box_.height);
    }
    decoded_.resize(3 * static_cast<std::size_t>(width) * batch_);
    if (steps_.mirrored || steps_.alpha >= 0) {
      stepped_.resize(static_cast<std::size_t>(width) * (steps_.alpha >= 0 ? 4 : 3));
    }
    resize_ = std::make_unique<BicubicRows>(cv::Size(width, height), target_);
  } catch (const std::exception&) {
    return false;  // the whole picture's path meets the same shortage
  }
  return true;
}

unsigned char* FitWhileDecoding::row(int y) {
  return &decoded_[3 * static_cast<std::size_t>(width_) * (y % batch_)];
}

void FitWhileDecoding::rowDone(int y) {
  // Flushes on a full batch or on the last row. For 70 rows in batches of 32, that is after rows
  // 31, 63 and 69, the last flush holding 6 rows.
  if ((y + 1) % batch_ != 0 && y + 1 != height_) return;
  const int rows = y % batch_ + 1;
  if (converting_) {
    cv::Mat held(rows, width_, CV_8UC3, decoded_.data());
    convertByMatrixShaper(*steps_.colour, held);
  }
  for (int i = 0; i < rows; ++i) add(&decoded_[3 * static_cast<std::size_t>(width_) * i]);
}

void FitWhileDecoding::add(const unsigned char* decoded) {
  if (stepped_.empty()) {
    resize_->add(decoded);
    return;
  }
  const int channels = steps_.alpha >= 0 ? 4 : 3;
  for (int x = 0; x < width_; ++x) {
    // Mirroring reads the row from its right end. The alpha comes from steps_.alpha, the same for
    // every pixel.
    const unsigned char* from = &decoded[3 * (steps_.mirrored ? width_ - 1 - x : x)];
    unsigned char* to = &stepped_[channels * x];
    std::copy(from, from + 3, to);
    if (channels == 4) to[3] = static_cast<unsigned char>(steps_.alpha);
  }
  resize_->add(stepped_.data());
}

}  // namespace montaja
