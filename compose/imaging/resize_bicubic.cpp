#include "compose/imaging/resize_bicubic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MONTAJA_AVX2_RESIZE 1
#include <immintrin.h>
#endif

namespace montaja {

namespace {

// Weights are fixed point with 11 fractional bits; a value's two passes
// together carry 22.
constexpr int kWeightScale = 2048;
constexpr int kShift = 22;

// The cubic convolution weights (a = -0.75) of the four neighbours at
// fraction x, in single precision as OpenCV computes them.
void cubicWeights(float x, float w[4]) {
  const float A = -0.75f;
  w[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
  w[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
  w[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
  w[3] = 1.f - w[0] - w[1] - w[2];
}

}  // namespace

// For each target position along one axis: the source index of the second
// of its four neighbours and their four fixed-point weights.
struct Axis {
  std::vector<int> first;  // index of neighbour 1 (neighbours are first - 1 .. first + 2)
  std::vector<int16_t> weights;
  std::vector<int32_t> pairs;  // weights 0, 1 and 2, 3 as 16-bit pairs, for multiply-adds
};

namespace {

Axis axis(int sourceLength, int targetLength) {
  const double scale = 1. / (static_cast<double>(targetLength) / sourceLength);
  Axis a;
  a.first.resize(targetLength);
  a.weights.resize(4 * static_cast<size_t>(targetLength));
  a.pairs.resize(2 * static_cast<size_t>(targetLength));
  for (int d = 0; d < targetLength; ++d) {
    float f = static_cast<float>((d + 0.5) * scale - 0.5);
    const int s = static_cast<int>(std::floor(f));
    f -= static_cast<float>(s);
    float w[4];
    cubicWeights(f, w);
    a.first[d] = s;
    for (int k = 0; k < 4; ++k) {
      a.weights[4 * d + k] = cv::saturate_cast<int16_t>(w[k] * kWeightScale);
    }
    for (int k = 0; k < 2; ++k) {
      a.pairs[2 * d + k] = static_cast<int32_t>(
          static_cast<uint16_t>(a.weights[4 * d + 2 * k]) |
          static_cast<uint32_t>(static_cast<uint16_t>(a.weights[4 * d + 2 * k + 1])) << 16);
    }
  }
  return a;
}

// Target pixels [d0, d1) of one source row resized horizontally: for every
// value (pixel and channel) the sum of its four neighbours times their
// weights, the neighbours clamped to the row.
void resizeSpan(const uint8_t* row, int sourceWidth, int channels, const Axis& x, int d0, int d1,
                int32_t* out) {
  for (int d = d0; d < d1; ++d) {
    const int16_t* w = &x.weights[4 * d];
    int at[4];
    for (int k = 0; k < 4; ++k)
      at[k] = std::clamp(x.first[d] - 1 + k, 0, sourceWidth - 1) * channels;
    for (int c = 0; c < channels; ++c) {
      out[d * channels + c] = row[at[0] + c] * w[0] + row[at[1] + c] * w[1] +
                              row[at[2] + c] * w[2] + row[at[3] + c] * w[3];
    }
  }
}

#ifdef MONTAJA_AVX2_RESIZE
#define MONTAJA_AVX2 __attribute__((target("avx2")))

// Two target pixels at a time: each one's four neighbours are 16 bytes (12
// with three channels) in a row, read at once, spread into 16-bit pairs of
// neighbours and multiplied with the pairs of weights by multiply-adds.
// Returns the first target pixel left to the plain loop.
MONTAJA_AVX2 int resizeInterior(const uint8_t* row, int sourceWidth, int channels, const Axis& x,
                                int d, int32_t* out) {
  const char z = -1;
  const __m256i spread =
      channels == 4 ? _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                       1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15)
                    : _mm256_setr_epi8(0, 3, 1, 4, 2, 5, z, z, 6, 9, 7, 10, 8, 11, z, z, 0, 3, 1, 4,
                                       2, 5, z, z, 6, 9, 7, 10, 8, 11, z, z);
  const __m256i halves = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i zero = _mm256_setzero_si256();
  // The 16 bytes read from the last neighbour's row position on must lie in
  // the row.
  const int lastStart = sourceWidth * channels - 16;
  const int targetWidth = static_cast<int>(x.first.size());
  for (; d + 2 <= targetWidth; d += 2) {
    const int a = (x.first[d] - 1) * channels, b = (x.first[d + 1] - 1) * channels;
    if (a < 0 || b < 0 || a > lastStart || b > lastStart) break;
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + a))),
        spread);
    const __m256i w01 = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_setr_epi32(x.pairs[2 * d], x.pairs[2 * d + 2], 0, 0)), halves);
    const __m256i w23 = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_setr_epi32(x.pairs[2 * d + 1], x.pairs[2 * d + 3], 0, 0)),
        halves);
    const __m256i sums =
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(bytes, zero), w01),
                         _mm256_madd_epi16(_mm256_unpackhi_epi8(bytes, zero), w23));
    // With three channels each half's fourth value is 0 and is overwritten
    // by the next pixel's first (the row has room for one more).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + d * channels), _mm256_castsi256_si128(sums));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (d + 1) * channels),
                     _mm256_extracti128_si256(sums, 1));
  }
  return d;
}

MONTAJA_AVX2 inline __m256 load(const int32_t* p) {
  return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The single-precision part of mixRows, eight values at a time, in the same
// order of operations.
MONTAJA_AVX2 void mixRowsVector(const int32_t* const rows[4], const float b[4], int end,
                                uint8_t* out) {
  const __m256 b0 = _mm256_set1_ps(b[0]), b1 = _mm256_set1_ps(b[1]), b2 = _mm256_set1_ps(b[2]),
               b3 = _mm256_set1_ps(b[3]);
  for (int x = 0; x < end; x += 8) {
    const __m256 inner =
        _mm256_add_ps(_mm256_mul_ps(load(rows[2] + x), b2), _mm256_mul_ps(load(rows[3] + x), b3));
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(load(rows[0] + x), b0),
                                     _mm256_add_ps(_mm256_mul_ps(load(rows[1] + x), b1), inner));
    const __m256i rounded = _mm256_cvtps_epi32(sum);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
}
#endif

bool vectorResize() {
#ifdef MONTAJA_AVX2_RESIZE
  static const bool available = __builtin_cpu_supports("avx2");
  return available && cv::useOptimized();
#else
  return false;
#endif
}

void resizeRow(const uint8_t* row, int sourceWidth, int channels, const Axis& x, int32_t* out) {
  const int targetWidth = static_cast<int>(x.first.size());
  int d = 0;
#ifdef MONTAJA_AVX2_RESIZE
  if (vectorResize()) {
    // The left border's pixels clamp their neighbours; then the interior.
    while (d < targetWidth && x.first[d] < 1) ++d;
    resizeSpan(row, sourceWidth, channels, x, 0, d, out);
    d = resizeInterior(row, sourceWidth, channels, x, d, out);
  }
#endif
  resizeSpan(row, sourceWidth, channels, x, d, targetWidth, out);
}

// Four horizontally resized rows mixed into one target row. OpenCV does
// this in single precision, eight values at a time, and the last
// (width mod 8) values of a row in integers; so does this.
void mixRows(const int32_t* const rows[4], const int16_t* w, int width, uint8_t* out) {
  const float scale = 1.f / (kWeightScale * kWeightScale);
  const float b0 = w[0] * scale, b1 = w[1] * scale, b2 = w[2] * scale, b3 = w[3] * scale;
  const int vectorEnd = width / 8 * 8;
  int x = 0;
#ifdef MONTAJA_AVX2_RESIZE
  if (vectorResize()) {
    const float b[4] = {b0, b1, b2, b3};
    mixRowsVector(rows, b, vectorEnd, out);
    x = vectorEnd;
  }
#endif
  for (; x < vectorEnd; ++x) {
    const float sum = static_cast<float>(rows[0][x]) * b0 +
                      (static_cast<float>(rows[1][x]) * b1 +
                       (static_cast<float>(rows[2][x]) * b2 + static_cast<float>(rows[3][x]) * b3));
    out[x] = cv::saturate_cast<uint8_t>(static_cast<int>(std::nearbyint(sum)));
  }
  for (; x < width; ++x) {
    const uint32_t sum = static_cast<uint32_t>(rows[0][x]) * w[0] +
                         static_cast<uint32_t>(rows[1][x]) * w[1] +
                         static_cast<uint32_t>(rows[2][x]) * w[2] +
                         static_cast<uint32_t>(rows[3][x]) * w[3] + (1u << (kShift - 1));
    out[x] = cv::saturate_cast<uint8_t>(static_cast<int32_t>(sum) >> kShift);
  }
}

// Horizontally resized source rows, kept while target rows still need them.
class RowCache {
 public:
  RowCache(const cv::Mat& source, const Axis& x, int width) : source_(source), x_(x) {
    for (auto& r : rows_) r.assign(width + 1, 0);  // + 1: see resizeInterior
  }

  // The resized rows first - 1 .. first + 2, clamped into the picture.
  void neighbours(int first, const int32_t* out[4]) {
    int wanted[4];
    bool kept[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
      wanted[k] = std::clamp(first - 1 + k, 0, source_.rows - 1);
      for (int i = 0; i < 4; ++i) kept[i] = kept[i] || tags_[i] == wanted[k];
    }
    for (int k = 0; k < 4; ++k) {
      int slot = 0;
      while (slot < 4 && tags_[slot] != wanted[k]) ++slot;
      if (slot == 4) {  // a slot no wanted row is in
        slot = 0;
        while (kept[slot]) ++slot;
        kept[slot] = true;
        tags_[slot] = wanted[k];
        resizeRow(source_.ptr<uint8_t>(wanted[k]), source_.cols, source_.channels(), x_,
                  rows_[slot].data());
      }
      out[k] = rows_[slot].data();
    }
  }

 private:
  const cv::Mat& source_;
  const Axis& x_;
  std::vector<int32_t> rows_[4];
  int tags_[4] = {-1, -1, -1, -1};
};

void resizeExactly(const cv::Mat& source, cv::Mat& target) {
  const Axis x = axis(source.cols, target.cols), y = axis(source.rows, target.rows);
  const int width = target.cols * source.channels();
  // Stripes of target rows as OpenCV cuts them: each one resizes its first
  // rows' neighbours again, so they are not made too thin.
  const double stripes = static_cast<double>(target.total()) / (1 << 16);
  cv::parallel_for_(
      cv::Range(0, target.rows),
      [&](const cv::Range& band) {
        RowCache cache(source, x, width);
        for (int d = band.start; d < band.end; ++d) {
          const int32_t* rows[4];
          cache.neighbours(y.first[d], rows);
          mixRows(rows, &y.weights[4 * d], width, target.ptr<uint8_t>(d));
        }
      },
      stripes);
}

// Whether this build of OpenCV resizes as resizeExactly does: sizes that
// meet every path (borders, whole groups of eight values and the rest,
// enlarging and reducing), both channel counts.
bool agreesWithOpenCV() {
  cv::RNG rng(1);
  const cv::Size sizes[][2] = {{{13, 9}, {31, 17}}, {{31, 17}, {7, 5}}, {{40, 3}, {33, 8}}};
  for (int type : {CV_8UC3, CV_8UC4}) {
    for (const auto& size : sizes) {
      cv::Mat source(size[0], type), expected, actual(size[1], type);
      rng.fill(source, cv::RNG::UNIFORM, 0, 256);
      cv::resize(source, expected, size[1], 0, 0, cv::INTER_CUBIC);
      resizeExactly(source, actual);
      if (cv::norm(expected, actual, cv::NORM_INF) != 0) return false;
    }
  }
  return true;
}

bool exactFor(int type) {
  static const bool exact = agreesWithOpenCV();
  return exact && (type == CV_8UC3 || type == CV_8UC4);
}

}  // namespace

void resizeBicubic(const cv::Mat& source, cv::Mat& target) {
  if (target.empty()) return;
  if (exactFor(source.type()) && target.type() == source.type() && !source.empty()) {
    resizeExactly(source, target);
  } else {
    cv::resize(source, target, target.size(), 0, 0, cv::INTER_CUBIC);
  }
}

bool BicubicRows::available(int type) { return exactFor(type); }

BicubicRows::BicubicRows(cv::Size source, cv::Mat& target)
    : target_(target),
      x_(std::make_unique<Axis>(axis(source.width, target.cols))),
      y_(std::make_unique<Axis>(axis(source.height, target.rows))),
      source_(source),
      channels_(target.channels()),
      needed_(source.height, false) {
  const int width = target.cols * channels_;
  for (auto& row : rows_) row.assign(width + 1, 0);  // + 1: see resizeInterior
  for (int d = 0; d < target.rows; ++d) {
    for (int k = -1; k < 3; ++k) needed_[std::clamp(y_->first[d] + k, 0, source.height - 1)] = true;
  }
}

BicubicRows::~BicubicRows() = default;

void BicubicRows::add(const uint8_t* row) {
  const int s = received_++;
  if (needed_[s]) resizeRow(row, source_.width, channels_, *x_, rows_[s % 4].data());
  // Each target row as soon as the last of its four rows is in.
  while (next_ < target_.rows && std::min(y_->first[next_] + 2, source_.height - 1) <= s) {
    const int32_t* rows[4];
    for (int k = 0; k < 4; ++k) {
      rows[k] = rows_[std::clamp(y_->first[next_] - 1 + k, 0, source_.height - 1) % 4].data();
    }
    mixRows(rows, &y_->weights[4 * next_], target_.cols * channels_, target_.ptr<uint8_t>(next_));
    ++next_;
  }
}

}  // namespace montaja
