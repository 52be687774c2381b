#include "compose/render/blend_rotated_avx2.h"

#include "compose/render/sampling.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MONTAJA_AVX2_SCAN 1
#include <immintrin.h>
#endif

namespace montaja {

#ifdef MONTAJA_AVX2_SCAN
namespace {

// Only these functions use AVX2; the rest of the program stays on the
// baseline instruction set, and the scan picks this form at run time.
#define MONTAJA_AVX2 __attribute__((target("avx2")))

// Everything a row's groups share, broadcast once per row.
struct RowConstants {
  __m256d C, S, iS, iC, cx, cy;
  __m256d lastX, lastY;
  __m256i step, channels;
};

MONTAJA_AVX2 RowConstants rowConstants(const TurnedRow& row) {
  return {_mm256_set1_pd(row.C),
          _mm256_set1_pd(row.S),
          _mm256_set1_pd(row.iS),
          _mm256_set1_pd(row.iC),
          _mm256_set1_pd(row.cx),
          _mm256_set1_pd(row.cy),
          _mm256_set1_pd(row.boxW - 1),
          _mm256_set1_pd(row.boxH - 1),
          _mm256_set1_epi32(static_cast<int>(row.step)),
          _mm256_set1_epi32(row.channels)};
}

MONTAJA_AVX2 inline __m256i join(__m128i low, __m128i high) { return _mm256_set_m128i(high, low); }

// Four page pixels' box image cells: inside (all ones where the truncated
// cell passes the strict test), the cell and the 1024-step fractions.
struct Cells4 {
  __m128i inside, ix, iy, u, v;
};

MONTAJA_AVX2 inline Cells4 locate(__m256d j, const RowConstants& k) {
  const __m256d sx = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(j, k.C), k.iS), k.cx);
  const __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(j, k.S), k.iC), k.cy);
  const __m256d minus1 = _mm256_set1_pd(-1);
  const __m256d in = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(sx, minus1, _CMP_GT_OQ), _mm256_cmp_pd(sx, k.lastX, _CMP_LT_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(sy, minus1, _CMP_GT_OQ), _mm256_cmp_pd(sy, k.lastY, _CMP_LT_OQ)));
  Cells4 c;
  const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  c.inside =
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(in), evenLanes));
  c.ix = _mm256_cvttpd_epi32(sx);
  c.iy = _mm256_cvttpd_epi32(sy);
  const __m256d k1024 = _mm256_set1_pd(1024);
  c.u = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(sx, _mm256_cvtepi32_pd(c.ix)), k1024));
  c.v = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(sy, _mm256_cvtepi32_pd(c.iy)), k1024));
  return c;
}

// The pixels at base + offset, as 32-bit words, where the mask is set
// (elsewhere 0: lanes outside the box image read nothing). The zero source
// also keeps the gather from waiting on whatever its register held before.
MONTAJA_AVX2 inline __m256i gather(const int* base, __m256i offset, __m256i mask) {
  return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, offset, mask, 1);
}

// Left * (1024 - u) + right * u for each of the four bytes of eight pixels:
// the bytes are spread into 16-bit pairs (left, right) and multiplied with
// the pairs (1024 - u, u) by one multiply-add.
MONTAJA_AVX2 inline void mixAcross(__m256i left, __m256i right, __m256i weights, __m256i out[4]) {
  const __m256i planar = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                          4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  left = _mm256_shuffle_epi8(left, planar);
  right = _mm256_shuffle_epi8(right, planar);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_unpacklo_epi8(left, right), high = _mm256_unpackhi_epi8(left, right);
  out[0] = _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), weights);
  out[1] = _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), weights);
  out[2] = _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), weights);
  out[3] = _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), weights);
}

// top * (1024 - v) + bottom * v + 512: the sample, scaled by 2^20.
MONTAJA_AVX2 inline __m256i mixDown(__m256i top, __m256i bottom, __m256i upper, __m256i v) {
  return _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(top, upper), _mm256_mullo_epi32(bottom, v)),
      _mm256_set1_epi32(512));
}

// The page's 24 bytes of eight pixels, pixels 0-3 in the low half and 4-7
// in the high half (each half's last four bytes are not the group's). Read
// and written exactly, never past the group: a wider access overlapping the
// next group's bytes would also stall that group's load on this store.
MONTAJA_AVX2 inline __m256i loadGroup(const uint8_t* p) {
  const __m256i bytes = join(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
}

MONTAJA_AVX2 inline void storeGroup(uint8_t* p, __m256i halves) {
  const __m256i bytes =
      _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(bytes, 1));
}

// Byte k of each of a group's pixels, as 32-bit integers.
MONTAJA_AVX2 inline __m256i pageChannel(__m256i group, int k) {
  const char z = -128;  // stays negative, so zeroing, when k is added
  const __m256i spread = _mm256_setr_epi8(0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z, 0, z, z,
                                          z, 3, z, z, z, 6, z, z, z, 9, z, z, z);
  return _mm256_shuffle_epi8(group,
                             _mm256_add_epi8(spread, _mm256_set1_epi8(static_cast<char>(k))));
}

// Blue, green and red values, saturated to bytes (the clamp at storing) and
// interleaved as page pixels; the four bytes after each half's pixels are 0.
MONTAJA_AVX2 inline __m256i pixelBytes(const __m256i out[3]) {
  const __m256i planar =
      _mm256_packus_epi16(_mm256_packs_epi32(out[0], out[1]), _mm256_packs_epi32(out[2], out[2]));
  const char z = -1;
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, z, z, z, z, 0,
                                              4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, z, z, z, z);
  return _mm256_shuffle_epi8(planar, interleave);
}

// A pixel mask (one 32-bit lane a pixel) spread over the pixels' bytes.
MONTAJA_AVX2 inline __m256i byteMask(__m256i pixels) {
  const char z = -1;
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, z, z, z, z, 0, 0,
                                          0, 4, 4, 4, 8, 8, 8, 12, 12, 12, z, z, z, z);
  return _mm256_shuffle_epi8(pixels, spread);
}

// trunc(V 2^-20 a + kept) for four pixels, in double as the plain loop.
MONTAJA_AVX2 inline __m128i mixHalf(__m128i sample, __m256d a, __m256d kept) {
  const __m256d scaled = _mm256_mul_pd(_mm256_cvtepi32_pd(sample), _mm256_set1_pd(kFixedScale));
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(scaled, a), kept));
}

// a = A 2^-20 / 255 in double.
MONTAJA_AVX2 inline __m256d opacity(__m128i A) {
  return _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(A), _mm256_set1_pd(kFixedScale)),
                       _mm256_set1_pd(255));
}

MONTAJA_AVX2 inline __m128i low(__m256i v) { return _mm256_castsi256_si128(v); }
MONTAJA_AVX2 inline __m128i high(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// Opacity and the page's share in single precision, the share's product
// widened; the rest in double.
MONTAJA_AVX2 inline void mixSingle(const __m256i V[4], __m256i page, __m256i out[3]) {
  const __m256d aLow = opacity(low(V[3])), aHigh = opacity(high(V[3]));
  const __m256 a = _mm256_set_m128(_mm256_cvtpd_ps(aHigh), _mm256_cvtpd_ps(aLow));
  const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1), a);
  const __m256d aWideLow = _mm256_cvtps_pd(_mm256_castps256_ps128(a));
  const __m256d aWideHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
  for (int k = 0; k < 3; ++k) {
    const __m256 kept = _mm256_mul_ps(_mm256_cvtepi32_ps(pageChannel(page, k)), keep);
    out[k] = join(mixHalf(low(V[k]), aWideLow, _mm256_cvtps_pd(_mm256_castps256_ps128(kept))),
                  mixHalf(high(V[k]), aWideHigh, _mm256_cvtps_pd(_mm256_extractf128_ps(kept, 1))));
  }
}

// Everything in double.
MONTAJA_AVX2 inline void mixDouble(const __m256i V[4], __m256i page, __m256i out[3]) {
  const __m256d aLow = opacity(low(V[3])), aHigh = opacity(high(V[3]));
  const __m256d one = _mm256_set1_pd(1);
  const __m256d keepLow = _mm256_sub_pd(one, aLow), keepHigh = _mm256_sub_pd(one, aHigh);
  for (int k = 0; k < 3; ++k) {
    const __m256i D = pageChannel(page, k);
    out[k] = join(mixHalf(low(V[k]), aLow, _mm256_mul_pd(_mm256_cvtepi32_pd(low(D)), keepLow)),
                  mixHalf(high(V[k]), aHigh, _mm256_mul_pd(_mm256_cvtepi32_pd(high(D)), keepHigh)));
  }
}

// Inside an opaque area every opacity sample is A = 255 * 2^20 + 512 (the
// weights add up to 2^20), so a = 1 + d with d = 2^-19 in single precision
// and 1.915e-6 in double, and the page's share is -d. The mixed value
// V 2^-20 + (V 2^-20 - D) d then stays within 255 d < 2^-11 of V 2^-20 and
// stores as V >> 20 (clamped) when V is negative or its fraction
// r = V mod 2^20 lies in [512, 2^20 - 1024]; r = 512, a flat area, included.
// Checked for every r, whole part and page byte in both precisions; just
// outside the band, r = 509 and r = 2^20 - 511 already store otherwise.
// True when every mixed pixel of the group is such a pixel.
MONTAJA_AVX2 inline bool opaqueAndClear(const __m256i V[4], __m256i mixed) {
  const __m256i fraction = _mm256_set1_epi32((1 << 20) - 1);
  const __m256i lowest = _mm256_set1_epi32(512), highest = _mm256_set1_epi32((1 << 20) - 1024);
  const __m256i opaque = _mm256_set1_epi32((255 << 20) + 512);
  __m256i doubtful = _mm256_andnot_si256(_mm256_cmpeq_epi32(V[3], opaque), mixed);
  for (int c = 0; c < 3; ++c) {
    const __m256i r = _mm256_and_si256(V[c], fraction);
    const __m256i nearWhole =
        _mm256_or_si256(_mm256_cmpgt_epi32(lowest, r), _mm256_cmpgt_epi32(r, highest));
    const __m256i nonNegative = _mm256_cmpgt_epi32(V[c], _mm256_set1_epi32(-1));
    doubtful = _mm256_or_si256(doubtful,
                               _mm256_and_si256(_mm256_and_si256(nearWhole, nonNegative), mixed));
  }
  return _mm256_testz_si256(doubtful, doubtful);
}

template <TurnedMix kMix>
MONTAJA_AVX2 long long mixRow(const TurnedRow& row, long long j, long long jEnd) {
  const RowConstants k = rowConstants(row);
  const int* base = reinterpret_cast<const int*>(row.box);
  const int* right = reinterpret_cast<const int*>(row.box + row.channels);
  const int* below = reinterpret_cast<const int*>(row.box + row.step);
  const int* belowRight = reinterpret_cast<const int*>(row.box + row.step + row.channels);
  const __m256i k1024 = _mm256_set1_epi32(1024);
  const __m256i faintest = _mm256_set1_epi32(kFaintestMixed - 1);
  __m256d columns =
      _mm256_add_pd(_mm256_set1_pd(static_cast<double>(j)), _mm256_setr_pd(0, 1, 2, 3));
  const __m256d four = _mm256_set1_pd(4), eight = _mm256_set1_pd(8);
  for (; j + 8 <= jEnd; j += 8, columns = _mm256_add_pd(columns, eight)) {
    const Cells4 first = locate(columns, k), second = locate(_mm256_add_pd(columns, four), k);
    const __m256i inside = join(first.inside, second.inside);
    if (_mm256_testz_si256(inside, inside)) continue;
    const __m256i ix = join(first.ix, second.ix), iy = join(first.iy, second.iy);
    const __m256i u = join(first.u, second.u), v = join(first.v, second.v);
    const __m256i offset =
        _mm256_add_epi32(_mm256_mullo_epi32(iy, k.step), _mm256_mullo_epi32(ix, k.channels));
    const __m256i weights =
        _mm256_blend_epi16(_mm256_sub_epi32(k1024, u), _mm256_slli_epi32(u, 16), 0xAA);
    __m256i top[4], bottom[4];
    mixAcross(gather(base, offset, inside), gather(right, offset, inside), weights, top);
    mixAcross(gather(below, offset, inside), gather(belowRight, offset, inside), weights, bottom);
    const __m256i upper = _mm256_sub_epi32(k1024, v);
    __m256i V[4];
    for (int c = 0; c < 4; ++c) V[c] = mixDown(top[c], bottom[c], upper, v);
    __m256i mixed = inside;
    if constexpr (kMix != TurnedMix::kOpaque) {
      mixed = _mm256_and_si256(inside, _mm256_cmpgt_epi32(V[3], faintest));
      if (_mm256_testz_si256(mixed, mixed)) continue;
    }
    uint8_t* pixels = row.page + (row.minX + j) * 3;
    const __m256i page = loadGroup(pixels);
    __m256i out[3];
    if (kMix == TurnedMix::kOpaque || opaqueAndClear(V, mixed)) {
      for (int c = 0; c < 3; ++c) out[c] = _mm256_srai_epi32(V[c], 20);
    } else if constexpr (kMix == TurnedMix::kAlphaSingle) {
      mixSingle(V, page, out);
    } else {
      mixDouble(V, page, out);
    }
    storeGroup(pixels, _mm256_blendv_epi8(page, pixelBytes(out), byteMask(mixed)));
  }
  return j;
}

}  // namespace

bool turnedRowAvx2Available() { return __builtin_cpu_supports("avx2"); }

long long mixTurnedRowAvx2(const TurnedRow& row, TurnedMix mix, long long j0, long long jEnd) {
  switch (mix) {
    case TurnedMix::kOpaque:
      return mixRow<TurnedMix::kOpaque>(row, j0, jEnd);
    case TurnedMix::kAlphaSingle:
      return mixRow<TurnedMix::kAlphaSingle>(row, j0, jEnd);
    case TurnedMix::kAlphaDouble:
      return mixRow<TurnedMix::kAlphaDouble>(row, j0, jEnd);
  }
  return j0;
}

#else

bool turnedRowAvx2Available() { return false; }

long long mixTurnedRowAvx2(const TurnedRow&, TurnedMix, long long j0, long long) { return j0; }

#endif

}  // namespace montaja
