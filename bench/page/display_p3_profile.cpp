// Writes a Display P3 ICC profile (P3 primaries, D65 white, sRGB's tone
// curve), as phones tag their photos, for the colour-managed benchmark page.
//   montaja_bench_p3_profile OUT.icc

#include <lcms2.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: montaja_bench_p3_profile OUT.icc\n");
    return 2;
  }
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  const bool saved = profile && cmsSaveProfileToFile(profile, argv[1]);
  if (profile) cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return saved ? 0 : 1;
}
