#pragma once
// The turned blend's scan of one page row, eight page pixels at a time with
// AVX2. Every value is computed by the same operations in the same order and
// precision as the plain per-pixel loop in blend_rotated.cpp, except where
// an opaque area's bytes are known without the mixing (see opaqueAndClear),
// so the canvas comes out byte for byte the same.

#include <cstddef>
#include <cstdint>

namespace montaja {

// How a sample is mixed: a three-channel box image is opaque; a four-channel
// one mixes by its opacity in single (letterbox) or double (stretch)
// precision.
enum class TurnedMix { kOpaque, kAlphaSingle, kAlphaDouble };

// One page row of the scan: bounding-box row i maps column j to the box
// image position ((j C - iS) + cx, (j S + iC) + cy).
struct TurnedRow {
  uint8_t* page;   // the canvas row
  long long minX;  // page column of bounding-box column 0
  double iS, iC;
  double C, S, cx, cy;
  const uint8_t* box;  // box image: 4 bytes readable at every pixel
  size_t step;
  int channels;
  int boxW, boxH;
};

// Whether this processor and build can run the vector scan.
bool turnedRowAvx2Available();

// Mixes bounding-box columns j0, j0 + 8, ... as eight-pixel groups while a
// whole group fits before jEnd; returns the first column left undone.
long long mixTurnedRowAvx2(const TurnedRow& row, TurnedMix mix, long long j0, long long jEnd);

}  // namespace montaja
