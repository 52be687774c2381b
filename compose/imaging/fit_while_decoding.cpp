/*
 * Receives a decoder's rows one at a time and feeds each to a bicubic resizer that writes into the
 * target box. begin sizes the buffers, row lends the decode buffer, and rowDone mirrors the row or
 * adds a constant alpha when asked.
 */
#include "compose/imaging/fit_while_decoding.h"

#include <algorithm>

namespace montaja {

FitWhileDecoding::FitWhileDecoding(cv::Mat& target, cv::Size box, RowSteps steps)
    : target_(target), box_(box), steps_(steps) {}

bool FitWhileDecoding::begin(int width, int height, int channels) {
  const int type = steps_.alpha >= 0 ? CV_8UC4 : CV_8UC3;
  if (channels != 3 || !BicubicRows::available(type)) return false;
  try {
    if (target_.empty()) target_.create(box_, type);
    decoded_.resize(3 * static_cast<std::size_t>(width));
    if (steps_.mirrored || steps_.alpha >= 0) {
      // This buffer is allocated only when a row must be rewritten, so an empty one lets rowDone
      // pass decoded rows straight through.
      stepped_.resize(static_cast<std::size_t>(width) * (steps_.alpha >= 0 ? 4 : 3));
    }
    resize_ = std::make_unique<BicubicRows>(cv::Size(width, height), target_);
  } catch (const std::exception&) {
    return false;  // the whole picture's path meets the same shortage
  }
  return true;
}

unsigned char* FitWhileDecoding::row(int) { return decoded_.data(); }

void FitWhileDecoding::rowDone(int) {
  if (stepped_.empty()) {
    resize_->add(decoded_.data());
    return;
  }
  const int width = static_cast<int>(decoded_.size() / 3);
  const int channels = steps_.alpha >= 0 ? 4 : 3;
  for (int x = 0; x < width; ++x) {
    // When mirrored, output x reads input width-1-x, so in a 4-wide row x=0 takes pixel 3.
    const unsigned char* from = &decoded_[3 * (steps_.mirrored ? width - 1 - x : x)];
    unsigned char* to = &stepped_[channels * x];
    std::copy(from, from + 3, to);
    if (channels == 4) to[3] = static_cast<unsigned char>(steps_.alpha);
  }
  resize_->add(stepped_.data());
}

}  // namespace montaja
