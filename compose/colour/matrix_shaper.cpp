#include "compose/colour/matrix_shaper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/core/utility.hpp>
#include <vector>

#include "compose/colour/lcms_handles.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define MONTAJA_SSE2_SHAPER 1
#include <emmintrin.h>
#endif

namespace montaja {
namespace {

constexpr int kSteps = MatrixShaper::kSteps;

// A matrix entry beyond this is no camera's or screen's: such a profile is
// left to lcms2, and every sum of the fast path stays far inside int32.
constexpr double kLargestEntry = 1000;

using Profile = LcmsProfile;

bool colorants(cmsHPROFILE profile, double (&rows)[3][3]) {
  const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                  cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (!xyz) return false;
    rows[0][c] = xyz->X, rows[1][c] = xyz->Y, rows[2][c] = xyz->Z;
  }
  return true;
}

bool blackIsBlack(cmsHPROFILE profile) {
  cmsCIEXYZ black;
  return cmsDetectBlackPoint(&black, profile, INTENT_RELATIVE_COLORIMETRIC, 0) && black.Y <= 1e-6;
}

// A tone curve's output is light between none and full; a hostile curve's
// overflow or NaN is held there too, so every table index stays in range.
float unitLight(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The light of each of `levels` samples, red, green and blue one after another.
bool buildCurves(cmsHPROFILE profile, int levels, float* linear) {
  const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  const float top = static_cast<float>(levels - 1);
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
    if (!curve) return false;
    for (int v = 0; v < levels; ++v) {
      linear[c * levels + v] = unitLight(cmsEvalToneCurveFloat(curve, v / top));
    }
  }
  return true;
}

bool buildMatrix(cmsHPROFILE profile, cmsHPROFILE srgb, MatrixShaper& shaper) {
  double from[3][3], to[3][3];
  if (!colorants(profile, from) || !colorants(srgb, to)) return false;
  const cv::Matx33d matrix = cv::Matx33d(&to[0][0]).inv() * cv::Matx33d(&from[0][0]);
  for (int i = 0; i < 9; ++i) {
    if (!(std::fabs(matrix.val[i]) <= kLargestEntry)) return false;
    shaper.matrix[i] = static_cast<float>(matrix.val[i]);
  }
  return true;
}

unsigned char encode(const MatrixShaper& shaper, float value) {
  const float step = value * kSteps + 0.5f;
  return shaper.encoded[step <= 0 ? 0 : step >= kSteps ? kSteps : static_cast<int>(step)];
}

// Linear red, green and blue to sRGB's blue, green, red at `out`.
void encodePixel(const MatrixShaper& s, float r, float g, float b, unsigned char* out) {
  const float* m = s.matrix;
  out[2] = encode(s, m[0] * r + m[1] * g + m[2] * b);
  out[1] = encode(s, m[3] * r + m[4] * g + m[5] * b);
  out[0] = encode(s, m[6] * r + m[7] * g + m[8] * b);
}

void convertPixel(const MatrixShaper& s, unsigned char* pixel) {
  encodePixel(s, s.linear[0][pixel[2]], s.linear[1][pixel[1]], s.linear[2][pixel[0]], pixel);
}

void convertDeepRow(const MatrixShaper& s, const DeepCurves& curves, const unsigned short* in,
                    unsigned char* out, int width, int channels) {
  const float* red = curves.linear.data();
  const float *green = red + DeepCurves::kLevels, *blue = green + DeepCurves::kLevels;
  for (int x = 0; x < width; ++x, in += channels, out += channels) {
    encodePixel(s, red[in[2]], green[in[1]], blue[in[0]], out);
    if (channels == 4) out[3] = eightBitsAsLcms(in[3]);
  }
}

#ifdef MONTAJA_SSE2_SHAPER
// The steps of four pixels are inlined into one loop: called, they cost
// a third more.
#define MONTAJA_INLINE inline __attribute__((always_inline))

// Four pixels at a time give the samples of one at a time: the same
// single-precision steps in the same order. The index is truncated before
// it is clamped, which gives the same index for any sum the bounded tables
// allow; the clamp is on 16-bit lanes, without a branch (a noisy photo's
// samples beyond the gamut would mispredict one). Pixel bytes are read and
// written as little-endian 32-bit words, the first byte lowest.
class FourPixels {
 public:
  explicit FourPixels(const MatrixShaper& s) : s_(s) {
    for (int i = 0; i < 9; ++i) m_[i] = _mm_set1_ps(s.matrix[i]);
  }

  // Blue, green, red: 12 bytes, as three words.
  MONTAJA_INLINE void convert3(unsigned char* pixel) const {
    // b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3
    const std::uint32_t w0 = word(pixel), w1 = word(pixel + 4), w2 = word(pixel + 8);
    const Indexes i = indexes({byte(w0, 2), byte(w1, 1), byte(w2, 0), byte(w2, 3)},
                              {byte(w0, 1), byte(w1, 0), byte(w1, 3), byte(w2, 2)},
                              {byte(w0, 0), byte(w0, 3), byte(w1, 2), byte(w2, 1)});
    put(pixel, out(i.blue, 0) | out(i.green, 0) << 8 | out(i.red, 0) << 16 | out(i.blue, 1) << 24);
    put(pixel + 4,
        out(i.green, 1) | out(i.red, 1) << 8 | out(i.blue, 2) << 16 | out(i.green, 2) << 24);
    put(pixel + 8, out(i.red, 2) | out(i.blue, 3) << 8 | out(i.green, 3) << 16 | out(i.red, 3) << 24);
  }

  // Blue, green, red, alpha (kept): a word each.
  MONTAJA_INLINE void convert4(unsigned char* pixel) const {
    const std::uint32_t w0 = word(pixel), w1 = word(pixel + 4), w2 = word(pixel + 8),
                        w3 = word(pixel + 12);
    const Indexes i = indexes({byte(w0, 2), byte(w1, 2), byte(w2, 2), byte(w3, 2)},
                              {byte(w0, 1), byte(w1, 1), byte(w2, 1), byte(w3, 1)},
                              {byte(w0, 0), byte(w1, 0), byte(w2, 0), byte(w3, 0)});
    const std::uint32_t words[4] = {w0, w1, w2, w3};
    for (int k = 0; k < 4; ++k) {
      put(pixel + 4 * k,
          out(i.blue, k) | out(i.green, k) << 8 | out(i.red, k) << 16 | (words[k] & 0xff000000u));
    }
  }

 private:
  struct Samples {
    unsigned a, b, c, d;
  };
  struct Indexes {
    std::uint64_t red, green, blue;  // four 16-bit table indexes each
  };

  MONTAJA_INLINE static std::uint32_t word(const unsigned char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  }
  MONTAJA_INLINE static void put(unsigned char* at, std::uint32_t w) { std::memcpy(at, &w, 4); }
  MONTAJA_INLINE static unsigned byte(std::uint32_t word, int k) { return word >> (8 * k) & 0xff; }

  MONTAJA_INLINE std::uint32_t out(std::uint64_t lanes, int k) const {
    return s_.encoded[lanes >> (16 * k) & 0xffff];
  }

  MONTAJA_INLINE __m128 light(const float* table, const Samples& samples) const {
    return _mm_setr_ps(table[samples.a], table[samples.b], table[samples.c], table[samples.d]);
  }

  MONTAJA_INLINE __m128i channel(int row, __m128 r, __m128 g, __m128 b) const {
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_[3 * row], r), _mm_mul_ps(m_[3 * row + 1], g)),
                                  _mm_mul_ps(m_[3 * row + 2], b));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sum, _mm_set1_ps(kSteps)), _mm_set1_ps(0.5f)));
  }

  MONTAJA_INLINE static __m128i clamped(__m128i a, __m128i b) {
    const __m128i packed = _mm_packs_epi32(a, b);
    return _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), _mm_set1_epi16(kSteps));
  }

  MONTAJA_INLINE static std::uint64_t low(__m128i v) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)); }

  MONTAJA_INLINE Indexes indexes(const Samples& red, const Samples& green, const Samples& blue) const {
    const __m128 r = light(s_.linear[0], red), g = light(s_.linear[1], green),
                 b = light(s_.linear[2], blue);
    const __m128i redGreen = clamped(channel(0, r, g, b), channel(1, r, g, b));
    const __m128i blueBlue = clamped(channel(2, r, g, b), channel(2, r, g, b));
    return {low(redGreen), low(_mm_unpackhi_epi64(redGreen, redGreen)), low(blueBlue)};
  }

  const MatrixShaper& s_;
  __m128 m_[9];
};

void convertRow(const MatrixShaper& s, unsigned char* pixel, int width, int channels) {
  const FourPixels four(s);
  int x = 0;
  if (channels == 3) {
    for (; x + 4 <= width; x += 4, pixel += 12) four.convert3(pixel);
  } else if (channels == 4) {
    for (; x + 4 <= width; x += 4, pixel += 16) four.convert4(pixel);
  }
  for (; x < width; ++x, pixel += channels) convertPixel(s, pixel);
}
#else
void convertRow(const MatrixShaper& s, unsigned char* pixel, int width, int channels) {
  for (int x = 0; x < width; ++x, pixel += channels) convertPixel(s, pixel);
}
#endif

}  // namespace

// sRGB's curve is the same for every picture: its table is made once.
const unsigned char* srgbEncoding() {
  static const std::vector<unsigned char> table = [] {
    const Profile srgb(cmsCreate_sRGBProfile());
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), cmsSigRedTRCTag));
    cmsToneCurve* inverse = cmsReverseToneCurve(curve);
    std::vector<unsigned char> encoded(kSteps + 1);
    for (int i = 0; i <= kSteps; ++i) {
      const float v = cmsEvalToneCurveFloat(inverse, static_cast<float>(i) / kSteps);
      encoded[i] = static_cast<unsigned char>(std::lround(unitLight(v) * 255));
    }
    cmsFreeToneCurve(inverse);
    return encoded;
  }();
  return table.data();
}

bool takesTable(cmsHPROFILE profile) {
  return cmsIsTag(profile, cmsSigDToB1Tag) || cmsIsTag(profile, cmsSigAToB1Tag) ||
         cmsIsTag(profile, cmsSigAToB0Tag);
}

bool buildMatrixShaper(cmsHPROFILE profile, MatrixShaper& shaper) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile) ||
      takesTable(profile) || !blackIsBlack(profile)) {
    return false;
  }
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!buildMatrix(profile, srgb.get(), shaper) || !buildCurves(profile, 256, &shaper.linear[0][0])) {
    return false;
  }
  std::memcpy(shaper.encoded, srgbEncoding(), sizeof shaper.encoded);
  return true;
}

void convertByMatrixShaper(const MatrixShaper& shaper, cv::Mat& image) {
  CV_Assert(image.depth() == CV_8U && image.channels() >= 3);
  cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      convertRow(shaper, image.ptr(y), image.cols, image.channels());
    }
  });
}

bool buildDeepCurves(cmsHPROFILE profile, DeepCurves& curves) {
  curves.linear.resize(3 * DeepCurves::kLevels);
  return buildCurves(profile, DeepCurves::kLevels, curves.linear.data());
}

void convertDeepByMatrixShaper(const MatrixShaper& shaper, const DeepCurves& curves, cv::Mat& image) {
  CV_Assert(image.depth() == CV_16U && image.channels() >= 3);
  const cv::Mat deep = image;
  cv::Mat converted(deep.size(), CV_MAKETYPE(CV_8U, deep.channels()));
  cv::parallel_for_(cv::Range(0, deep.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      convertDeepRow(shaper, curves, deep.ptr<unsigned short>(y), converted.ptr(y), deep.cols,
                     deep.channels());
    }
  });
  image = converted;
}

}  // namespace montaja
