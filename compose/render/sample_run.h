#pragma once
// A canvas row stored from one picture row at fixed weights: where a photo
// is not turned, the pixels of a page row share their cell fractions and
// their cells follow one another, so the row is a run of bytes, each the
// bilinear sample of its own byte and the one a pixel to the right, above
// and below. An AVX2 form runs where the processor has it unless OpenCV's
// optimisations are switched off (the tests' seam); it gives the plain
// form's bytes.

#include <cstdint>

#include "compose/render/sampling.h"

namespace montaja {

// Byte b of `out` becomes storeSample(sampleFixed(first, b)) for b below
// `bytes`: the run reads first.right bytes past its end in both rows.
void storeSampleRun(uint8_t* out, const FixedCell& first, long long bytes);

}  // namespace montaja
