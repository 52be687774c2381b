#include "compose/render/blend_rotated.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <type_traits>

#include "compose/base/log_line.h"
#include "compose/imaging/resize_bicubic.h"
#include "compose/render/blend_rotated_avx2.h"
#include "compose/render/sampling.h"

namespace montaja {

namespace {

// Keeps every byte offset in the box image, and OpenCV's resize of it, in int
// range. Sizes from the job may be anything ("w": 1e9); a box this large is
// no page anyone prints.
constexpr long long kMaxBoxBytes = INT_MAX;

// Bands of page rows drawn in parallel: enough for uneven work (transparent
// rows are quick) to spread over the threads.
constexpr double kBands = 64;

// The box image, the rectangle of it the picture is resized into, and the
// content size the turned bounding box is computed from.
struct BoxPlan {
  long long w = 0;
  long long h = 0;
  long long contentW = 0;
  long long contentH = 0;
  cv::Rect target;
};

// The turned content's bounding box on the page and the map from a
// bounding-box pixel (j, i) back into the box image.
struct Turn {
  long long minX = 0;
  long long minY = 0;
  long long bbW = 0;
  long long bbH = 0;
  double C = 1;
  double S = 0;
  double cx = 0;
  double cy = 0;
};

// Bounding-box rows [i0, i1) and columns [j0, j1) that lie on the canvas.
struct ScanRange {
  long long i0, i1, j0, j1;
  bool empty() const { return i1 <= i0 || j1 <= j0; }
};

// A zero side takes its length from the picture's aspect ratio. 64-bit, so
// that a long side times a large box cannot overflow.
void deriveZeroSide(cv::Size src, long long& w, long long& h) {
  if (h == 0 && w == 0) {
    w = src.width;
    h = src.height;
  } else if (h == 0) {
    h = src.height * w / src.width;
  } else if (w == 0) {
    w = src.width * h / src.height;
  }
}

// Fits the picture into the box keeping its aspect ratio (ratios compared in
// single precision) and places it at one less than half the spare room,
// clipped to the box: a picture with no spare room on a side loses one
// pixel of that side to the clip. Returns false when nothing remains.
bool fitPicture(cv::Size src, BoxPlan& plan) {
  const float pictureRatio = static_cast<float>(src.width) / static_cast<float>(src.height);
  const float boxRatio = static_cast<float>(plan.w) / static_cast<float>(plan.h);
  if (pictureRatio > boxRatio) {
    plan.contentW = plan.w;
    plan.contentH = src.height * plan.w / src.width;
  } else {
    plan.contentW = src.width * plan.h / src.height;
    plan.contentH = plan.h;
  }
  const long long left = (plan.w - plan.contentW) / 2 - 1;
  const long long top = (plan.h - plan.contentH) / 2 - 1;
  const long long x0 = std::max(left, 0LL), x1 = std::min(left + plan.contentW, plan.w);
  const long long y0 = std::max(top, 0LL), y1 = std::min(top + plan.contentH, plan.h);
  if (x1 <= x0 || y1 <= y0) return false;
  plan.target = cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                         static_cast<int>(y1 - y0));
  return true;
}

// Returns false when the angle is too large to turn by (it overflows).
bool turnContent(int x, int y, const BoxPlan& plan, double r, Turn& t) {
  const double theta = angleRadians(r);
  const double cosT = std::cos(theta), sinT = std::sin(theta);
  if (!std::isfinite(cosT)) return false;
  const double cw = static_cast<double>(plan.contentW), ch = static_cast<double>(plan.contentH);
  // Corners truncate toward zero, so a negative coordinate moves up.
  const long long xs[4] = {x, static_cast<long long>(cw * cosT + x),
                           static_cast<long long>((cw * cosT - ch * sinT) + x),
                           static_cast<long long>(x - ch * sinT)};
  const long long ys[4] = {y, static_cast<long long>(cw * sinT + y),
                           static_cast<long long>((ch * cosT + cw * sinT) + y),
                           static_cast<long long>(ch * cosT + y)};
  const auto [minX, maxX] = std::minmax_element(xs, xs + 4);
  const auto [minY, maxY] = std::minmax_element(ys, ys + 4);
  t.minX = *minX;
  t.minY = *minY;
  t.bbW = *maxX - *minX;  // no + 1: the last row and column are never drawn
  t.bbH = *maxY - *minY;
  t.C = std::cos(-theta);
  t.S = std::sin(-theta);
  const double bbW = static_cast<double>(t.bbW), bbH = static_cast<double>(t.bbH);
  t.cx = (bbH * t.S * 0.5 - bbW * t.C * 0.5) + static_cast<double>(plan.w) * 0.5;
  t.cy = static_cast<double>(plan.h) * 0.5 - (bbW * t.S * 0.5 + bbH * t.C * 0.5);
  return true;
}

ScanRange onCanvas(const cv::Mat& canvas, const Turn& t) {
  return {std::max(0LL, -t.minY), std::min(t.bbH, canvas.rows - t.minY), std::max(0LL, -t.minX),
          std::min(t.bbW, canvas.cols - t.minX)};
}

// Outside the fitted picture the box image is transparent black; the
// picture's own rectangle is written whole by the resize.
void clearAround(cv::Mat& box, const cv::Rect& target) {
  const cv::Rect around[] = {
      {0, 0, box.cols, target.y},
      {0, target.y + target.height, box.cols, box.rows - target.y - target.height},
      {0, target.y, target.x, target.height},
      {target.x + target.width, target.y, box.cols - target.x - target.width, target.height}};
  for (const cv::Rect& part : around) {
    if (!part.empty()) box(part).setTo(cv::Scalar::all(0));
  }
}

// Returns false when the memory for the box image cannot be had. The box
// image is followed by one spare row: the vector scan reads every pixel as
// four bytes, one past the last pixel of a three-channel image.
bool makeBoxImage(const cv::Mat& picture, const BoxPlan& plan, BlendMode mode,
                  const KeptImages* kept, cv::Mat& box) {
  cv::Mat colour = picture;
  // A grey picture is drawn as colour, its grey repeated, in both modes.
  if (picture.channels() == 1) cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
  try {
    createImage(box, static_cast<int>(plan.h) + 1, static_cast<int>(plan.w), colour.type(), kept);
    box = box.rowRange(0, static_cast<int>(plan.h));
  } catch (const cv::Exception& e) {
    retryShortageInTurn(e);
    return false;
  }
  if (mode == BlendMode::kLetterbox) clearAround(box, plan.target);
  cv::Mat region = box(plan.target);
  resizeBicubic(colour, region);
  return true;
}

// Samples and weights may leave 0..255 where a position lies between -1 and
// 0 (negative weights at a turned picture's edges); they are computed as
// they come and clamped only when the byte is stored.

// Three channels (either mode): opaque, nothing of the page remains.
struct OpaqueMix {
  static constexpr int kChannels = 3;
  static constexpr TurnedMix kVector = TurnedMix::kOpaque;
  void mix(const FixedCell& cell, uint8_t* page) {
    for (int k = 0; k < 3; ++k) page[k] = storeSample(sampleFixed(cell, k));
  }
};

// The opacity and the page's share, computed again only when the sample
// changes: inside opaque areas it stays the same from pixel to pixel.
template <class Real>
struct Opacity {
  int32_t sample = -1;
  Real a = 0;
  Real keep = 1;
  void update(int32_t A) {
    if (A == sample) return;
    sample = A;
    a = static_cast<Real>(A * kFixedScale / 255);
    keep = 1 - a;
  }
};

// Mixing with an opacity channel. Real is the precision of the opacity and
// of the page's share: float in letterbox mode (the share's product is
// widened afterwards), double in stretch mode; the rest is always double.
template <class Real>
struct AlphaMix {
  static constexpr int kChannels = 4;
  static constexpr TurnedMix kVector =
      std::is_same_v<Real, float> ? TurnedMix::kAlphaSingle : TurnedMix::kAlphaDouble;
  Opacity<Real> opacity;
  void mix(const FixedCell& cell, uint8_t* page) {
    const int32_t A = sampleFixed(cell, 3);
    if (A < kFaintestMixed) return;
    opacity.update(A);
    for (int k = 0; k < 3; ++k) {
      const Real kept = page[k] * opacity.keep;
      page[k] =
          storeByte(sampleFixed(cell, k) * kFixedScale * opacity.a + static_cast<double>(kept));
    }
  }
};

// The vector scan runs where the processor has it, unless OpenCV's
// optimisations are switched off (the tests do that to check the plain loop).
bool vectorScan() {
  static const bool available = turnedRowAvx2Available();
  return available && cv::useOptimized();
}

// Bounding-box columns [j, end) of one page row in the plain form, pixel by
// pixel.
template <class Mix>
void mixPlain(const TurnedRow& row, long long j, long long end, Mix& mixer) {
  const double lastX = row.boxW - 1, lastY = row.boxH - 1;
  FixedCell cell{nullptr, nullptr, Mix::kChannels, 0, 0};
  for (; j < end; ++j) {
    const double jD = static_cast<double>(j);
    const double sx = (jD * row.C - row.iS) + row.cx;
    const double sy = (jD * row.S + row.iC) + row.cy;
    // The truncated cell must satisfy 0 <= cell < last column (row): the
    // last column and row are only ever right and lower neighbours, and a
    // position just above -1 passes with cell 0 and a negative fraction.
    if (!(sx > -1 && sx < lastX && sy > -1 && sy < lastY)) continue;
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    cell.u = static_cast<int>((sx - ix) * 1024);
    cell.v = static_cast<int>((sy - iy) * 1024);
    cell.top = row.box + iy * row.step + ix * Mix::kChannels;
    cell.bottom = cell.top + row.step;
    mixer.mix(cell, row.page + (row.minX + j) * 3);
  }
}

// The scan goes in tiles of page rows by bounding-box columns: neighbouring
// page rows of a turned picture read neighbouring box image pixels, so a
// tile's later rows find in the caches what its first row brought in. A
// quarter turn, whose page rows walk down the box image's columns, would
// otherwise touch a new memory page with nearly every pixel.
constexpr int kTileRows = 16;
constexpr long long kTileColumns = 128;

// Page rows are independent of each other, so bands of them are drawn in
// parallel; the pixels come out the same in any order. The vector scan takes
// a row's whole groups of eight pixels; the plain form does the rest.
template <class Mix>
void scanBox(cv::Mat& canvas, const cv::Mat& box, const Turn& t, const ScanRange& s) {
  const cv::Range pageRows(static_cast<int>(t.minY + s.i0), static_cast<int>(t.minY + s.i1));
  const bool vector = vectorScan();
  cv::parallel_for_(
      pageRows,
      [&](const cv::Range& band) {
        Mix mixer;
        TurnedRow row{
            nullptr,     t.minX,         0,        0,       t.C, t.S, t.cx, t.cy, box.data,
            box.step[0], Mix::kChannels, box.cols, box.rows};
        for (int tileY = band.start; tileY < band.end; tileY += kTileRows) {
          const int tileEnd = std::min(band.end, tileY + kTileRows);
          for (long long tileJ = s.j0; tileJ < s.j1; tileJ += kTileColumns) {
            const long long end = std::min(s.j1, tileJ + kTileColumns);
            for (int Y = tileY; Y < tileEnd; ++Y) {
              const double i = static_cast<double>(Y - t.minY);
              row.page = canvas.ptr<uint8_t>(Y);
              row.iS = i * t.S;
              row.iC = i * t.C;
              const long long j = vector ? mixTurnedRowAvx2(row, Mix::kVector, tileJ, end) : tileJ;
              mixPlain(row, j, end, mixer);
            }
          }
        }
      },
      kBands);
}

bool supported(const cv::Mat& canvas, const cv::Mat& picture) {
  const int channels = picture.channels();
  return canvas.type() == CV_8UC3 && !picture.empty() && picture.depth() == CV_8U &&
         (channels == 1 || channels == 3 || channels == 4);
}

}  // namespace

std::string blendRotated(cv::Mat& canvas, const cv::Mat& picture, int x, int y, int w, int h,
                         double r, BlendMode mode, const KeptImages* kept) {
  if (!supported(canvas, picture)) return {};
  BoxPlan plan;
  plan.w = w;
  plan.h = h;
  if (mode == BlendMode::kLetterbox) deriveZeroSide(picture.size(), plan.w, plan.h);
  // A box image one pixel wide or high has no whole cell to sample; smaller
  // or negative sides cannot be made at all. Either way nothing is drawn.
  if (plan.w < 2 || plan.h < 2) return {};
  const long long bytes = picture.channels() == 4 ? 4 : 3;
  if (plan.w > kMaxBoxBytes || plan.h > kMaxBoxBytes || plan.w * plan.h > kMaxBoxBytes / bytes) {
    return "box image " + std::to_string(plan.w) + " x " + std::to_string(plan.h) + " is too large";
  }
  if (mode == BlendMode::kLetterbox) {
    if (!fitPicture(picture.size(), plan)) return {};
  } else {
    plan.contentW = plan.w;
    plan.contentH = plan.h;
    plan.target = cv::Rect(0, 0, static_cast<int>(plan.w), static_cast<int>(plan.h));
  }
  Turn turn;
  if (!turnContent(x, y, plan, r, turn)) return {};
  const ScanRange range = onCanvas(canvas, turn);
  if (range.empty()) return {};
  cv::Mat box;
  if (!makeBoxImage(picture, plan, mode, kept, box)) {
    return "no memory for a box image of " + std::to_string(plan.w) + " x " +
           std::to_string(plan.h);
  }
  if (box.channels() == 3) {
    scanBox<OpaqueMix>(canvas, box, turn, range);  // opaque: both modes mix alike
  } else if (mode == BlendMode::kLetterbox) {
    scanBox<AlphaMix<float>>(canvas, box, turn, range);
  } else {
    scanBox<AlphaMix<double>>(canvas, box, turn, range);
  }
  return {};
}

}  // namespace montaja
