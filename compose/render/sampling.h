#pragma once
// Arithmetic shared by the renderers' pixel loops: the angle conversion,
// the 1024-step fixed-point bilinear sample, the faintest opacity that is
// mixed and the byte store.

#include <cstdint>

namespace montaja {

// Degrees to radians with the constant 3.1415 (not pi), multiplied first.
inline double angleRadians(double degrees) { return degrees * 3.1415 / 180; }

// One cell of a picture for bilinear sampling: the top-left pixel's first
// byte in its row and in the row below, the byte distance to the right
// neighbour (the channel count), and the weights u, v in 1/1024 steps.
struct FixedCell {
  const uint8_t* top;
  const uint8_t* bottom;
  int right;
  int u;
  int v;
};

// Byte k of the cell's four pixels mixed with 1024-step weights, scaled by
// 2^20, plus 512. Positions between -1 and 0 give weights outside 0..1024,
// so the sample may leave 0..255 * 2^20; it is only clamped when stored.
inline int32_t sampleFixed(const FixedCell& c, int k) {
  return (c.top[k] * (1024 - c.u) + c.top[k + c.right] * c.u) * (1024 - c.v) +
         (c.bottom[k] * (1024 - c.u) + c.bottom[k + c.right] * c.u) * c.v + 512;
}

constexpr double kFixedScale = 0.00000095367431640625;  // 2^-20

// An opacity a = A * 2^-20 / 255 below 0.00001 leaves the page alone; as an
// integer test on the sample that is A < 2674, in either precision.
constexpr int32_t kFaintestMixed = 2674;
static_assert(static_cast<float>((kFaintestMixed - 1) * kFixedScale / 255) < 0.00001 &&
              static_cast<float>(kFaintestMixed * kFixedScale / 255) >= 0.00001);

// A sample stored with weight 1: sample * 2^-20 * 1 + page * 0 is the sample
// scaled exactly, so its truncation is an integer shift, clamped like
// storeByte.
inline uint8_t storeSample(int32_t sample) {
  if (sample <= 0) return 0;
  if (sample >= 255 << 20) return 255;
  return static_cast<uint8_t>(sample >> 20);
}

// Truncates toward zero and clamps to a byte: mixed values outside 0..255
// only arise from the negative weights at a turned picture's edges.
inline uint8_t storeByte(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<uint8_t>(value);
}

}  // namespace montaja
