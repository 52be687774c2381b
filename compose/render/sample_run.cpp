#include "compose/render/sample_run.h"

#include <cstring>
#include <opencv2/core/utility.hpp>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MONTAJA_AVX2_RUN 1
#include <immintrin.h>
#endif

namespace montaja {

namespace {

#ifdef MONTAJA_AVX2_RUN
#define MONTAJA_AVX2 __attribute__((target("avx2")))

// Sixteen bytes' horizontal mixes, left * (1024 - u) + right * u, as two
// groups of eight 32-bit sums (lanes hold bytes 0-3 and 8-11, then 4-7 and
// 12-15): each byte and its right neighbour widened into a 16-bit pair and
// multiplied with the pair of weights by one multiply-add.
MONTAJA_AVX2 inline void mixAcross(const uint8_t* left, int right, __m256i weights, __m256i& low,
                                   __m256i& high) {
  const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left)));
  const __m256i r =
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + right)));
  low = _mm256_madd_epi16(_mm256_unpacklo_epi16(l, r), weights);
  high = _mm256_madd_epi16(_mm256_unpackhi_epi16(l, r), weights);
}

// Top * (1024 - v) + bottom * v + 512, shifted down by 20: the sample's
// truncation, which the saturating packs clamp to a byte as storeSample does.
MONTAJA_AVX2 inline __m256i mixDown(__m256i top, __m256i bottom, __m256i keep, __m256i v) {
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(top, keep), _mm256_mullo_epi32(bottom, v)),
      _mm256_set1_epi32(512));
  return _mm256_srai_epi32(sum, 20);
}

// Sixteen bytes at a time while a whole group fits; returns the first byte
// left undone.
MONTAJA_AVX2 long long storeRunVector(uint8_t* out, const FixedCell& c, long long bytes) {
  const __m256i across = _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint16_t>(1024 - c.u)) |
      static_cast<uint32_t>(static_cast<uint16_t>(c.u)) << 16));
  const __m256i keep = _mm256_set1_epi32(1024 - c.v), v = _mm256_set1_epi32(c.v);
  long long b = 0;
  for (; b + 16 <= bytes; b += 16) {
    __m256i topLow, topHigh, bottomLow, bottomHigh;
    mixAcross(c.top + b, c.right, across, topLow, topHigh);
    mixAcross(c.bottom + b, c.right, across, bottomLow, bottomHigh);
    const __m256i words = _mm256_packs_epi32(mixDown(topLow, bottomLow, keep, v),
                                             mixDown(topHigh, bottomHigh, keep, v));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm256_castsi256_si128(packed));
  }
  return b;
}

bool vectorRun() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available && cv::useOptimized();
}
#endif

}  // namespace

void storeSampleRun(uint8_t* out, const FixedCell& first, long long bytes) {
  // On a cell corner each sample is its top-left byte.
  if ((first.u | first.v) == 0) {
    std::memcpy(out, first.top, static_cast<std::size_t>(bytes));
    return;
  }
  long long b = 0;
#ifdef MONTAJA_AVX2_RUN
  if (vectorRun()) b = storeRunVector(out, first, bytes);
#endif
  for (; b < bytes; ++b) out[b] = storeSample(sampleFixed(first, static_cast<int>(b)));
}

}  // namespace montaja
