#pragma once
// Colour management's fast path: an 8-bit RGB picture whose profile is a
// matrix-shaper one converted to sRGB through tables and one matrix, as
// close to lcms2's exact transform as lcms2's own precalculated one and
// several times faster. Each sample goes through its tone curve, the 3 x 3
// matrix takes it to sRGB's linear light (both profiles' colorants are
// D50's), and sRGB's curve comes from a fine table.

#include <lcms2.h>

#include <opencv2/core.hpp>
#include <vector>

namespace montaja {

struct MatrixShaper {
  static constexpr int kSteps = 16384;
  float linear[3][256];               // red, green, blue samples in linear light
  float matrix[9];                    // to sRGB's linear red, green, blue, row by row
  unsigned char encoded[kSteps + 1];  // sRGB's sample at linear light i / kSteps
};

// A 16-bit picture's tone curves: the light of every level, so that each
// sample's is the very value lcms2's exact transform takes.
struct DeepCurves {
  static constexpr int kLevels = 65536;
  std::vector<float> linear;  // red's levels, then green's, then blue's
};

// sRGB's 8-bit sample at linear light i / MatrixShaper::kSteps, for i in
// 0..kSteps, rounded from lcms2's inverse of sRGB's curve.
const unsigned char* srgbEncoding();

// Whether lcms2 converts `profile` for the relative colorimetric intent by
// a table (D2B1, A2B1, or A2B0 in their stead), whatever matrix and tone
// curves it also holds.
bool takesTable(cmsHPROFILE profile);

// The tables of `profile`; false when lcms2 would not convert it by its
// matrix and curves (no matrix-shaper RGB profile, or one with a table) or
// its black is not black (black-point compensation would then move it).
bool buildMatrixShaper(cmsHPROFILE profile, MatrixShaper& shaper);

// The 16-bit tone curves of a profile buildMatrixShaper takes.
bool buildDeepCurves(cmsHPROFILE profile, DeepCurves& curves);

// Converts a 16-bit picture of blue, green, red (and alpha) to 8 bits, its
// rows on every core: each sample's light from `curves`, then as
// convertByMatrixShaper; alpha rounded as lcms2 rounds. The 16-bit
// connection space lcms2's own transforms pass through cannot hold a
// saturated red's negative Z, and clips it (up to 7 levels off in blue).
void convertDeepByMatrixShaper(const MatrixShaper& shaper, const DeepCurves& curves, cv::Mat& image);

// Converts an 8-bit picture of blue, green, red (and alpha, kept) in place,
// its rows on every core: a whole-page background is converted while the
// page waits for it. Each sample is encoded[clamp(value * kSteps + 0.5)],
// with value = m0 * r + m1 * g + m2 * b in that order, in single precision.
void convertByMatrixShaper(const MatrixShaper& shaper, cv::Mat& image);

}  // namespace montaja
