#pragma once
// Bicubic resizing that gives exactly the pixels of OpenCV's
// cv::resize(..., cv::INTER_CUBIC) for 8-bit pictures of 3 or 4 channels,
// faster: the same fixed-point weights and the same arithmetic per value,
// with the horizontal pass vectorised where the processor allows.

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace montaja {

// Resizes `source` into `target`, which already has the wanted size and the
// source's type (it may be a region of a larger image). Pictures of other
// types, and any build of OpenCV whose own resize comes out differently
// (checked once per process on small pictures), go through cv::resize.
void resizeBicubic(const cv::Mat& source, cv::Mat& target);

struct Axis;

// The same resize for a picture whose rows arrive one at a time, top to
// bottom, so that the whole picture is never held: each row is resized
// across as it comes (those no target row needs are skipped), and each
// target row is mixed as soon as its four rows are in.
class BicubicRows {
 public:
  // Whether resizeBicubic gives pictures of `type` these pixels; for any
  // other, resize whole pictures.
  static bool available(int type);

  // `target` has the wanted size and the rows' type, and outlives this.
  BicubicRows(cv::Size source, cv::Mat& target);
  ~BicubicRows();
  BicubicRows(const BicubicRows&) = delete;
  BicubicRows& operator=(const BicubicRows&) = delete;

  // The next source row, of source.width pixels; every row, in order.
  void add(const uint8_t* row);

 private:
  cv::Mat& target_;
  std::unique_ptr<Axis> x_, y_;
  cv::Size source_;
  int channels_;
  std::vector<bool> needed_;
  std::vector<int32_t> rows_[4];  // source row s resized across, in rows_[s % 4]
  int received_ = 0, next_ = 0;
};

}  // namespace montaja
