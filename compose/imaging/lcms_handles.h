#pragma once
// lcms2's profiles and transforms owned as unique pointers, and sRGB's tone
// curve in lcms2's terms, for every file that builds or converts profiles.

#include <lcms2.h>

#include <memory>

namespace montaja {

struct LcmsProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using LcmsProfile = std::unique_ptr<void, LcmsProfileClose>;

struct LcmsTransformDelete {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using LcmsTransform = std::unique_ptr<void, LcmsTransformDelete>;

// The IEC 61966-2-1 curve as lcms2's parametric curve of type 4.
inline constexpr cmsFloat64Number kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92,
                                                   0.04045};

}  // namespace montaja
