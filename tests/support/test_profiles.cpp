/*
 * Builds ICC profiles with lcms2 and serialises them with saved: matrix-shaper RGB and grey
 * profiles, and table-based profiles whose A2B0 pipeline is filled by sampling callbacks. Each
 * callback receives an RGB-to-Lab transform as its cargo. Profile handles are closed by Profile,
 * while curves, transforms and pipelines are freed by hand once written.
 */
#include "tests/support/test_profiles.h"

#include <cmath>

namespace montaja::test {
namespace {

int inkModel(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  cmsFloat32Number ink[4], rgb[3];
  for (int c = 0; c < 4; ++c) ink[c] = in[c] / 65535.0f;
  // Each ink darkens the light in proportion, and black also dims it by up to a tenth more. For
  // example, no ink gives 1, and K at 0.5 with no other ink gives 0.5 × 0.95 = 0.475.
  for (int c = 0; c < 3; ++c) rgb[c] = (1 - ink[c]) * (1 - ink[3]) * (0.9f + 0.1f * (1 - ink[3]));
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  // A nonzero return tells the lcms2 sampler to go on to the next node.
  return 1;
}

// Lab of an RGB sample behind input curves of gamma 1 / 2.2, a fifth toward
// grey, its lightness stored as the square root the output curves undo.
int shapedTowardGrey(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  cmsFloat32Number light[3];
  // The grey is the mean input, linearised. For example, pure red gives (1/3)^2.2 ≈ 0.089, so red
  // becomes 0.818 and the other channels 0.018.
  const float grey = std::pow((in[0] + in[1] + in[2]) / (3 * 65535.0f), 2.2f);
  for (int c = 0; c < 3; ++c) light[c] = 0.8f * std::pow(in[c] / 65535.0f, 2.2f) + 0.2f * grey;
  cmsCIELab lab;
  cmsDoTransform(toLab, light, &lab, 1);
  // For example, L 25 is stored as 50, and the square output curve turns 0.5 back into 0.25.
  lab.L = 100 * std::sqrt(lab.L / 100);
  cmsFloat2LabEncodedV2(out, &lab);
  return 1;
}

// A curve tabulated at 4096 points, as a lut16Type table holds its curves.
cmsToneCurve* tabulated(double (*f)(double)) {
  std::vector<cmsUInt16Number> table(4096);
  for (int i = 0; i < 4096; ++i) {
    // Index i is sampled at i / 4095 and scaled to 0..65535. The caller frees the returned curve.
    table[i] = static_cast<cmsUInt16Number>(std::lround(f(i / 4095.0) * 65535));
  }
  return cmsBuildTabulatedToneCurve16(nullptr, 4096, table.data());
}

}  // namespace

Bytes saved(const Profile& profile) {
  // The first call with a null buffer only reports the size, and the second call fills the buffer.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile.get(), nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile.get(), bytes.data(), &size);
  return bytes;
}

Profile rgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  // The profile keeps its own copy of the curve, so this one can be freed.
  cmsFreeToneCurve(curve);
  return profile;
}

const cmsCIExyY kD65{0.3127, 0.3290, 1.0};
Bytes displayP3() {
  return saved(rgbProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 2.2));
}
Bytes adobeRgb() {
  // Gamma 563 / 256 = 2.19921875.
  return saved(
      rgbProfile(kD65, {{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}}, 563.0 / 256));
}
Bytes proPhoto() {
  return saved(rgbProfile(*cmsD50_xyY(),
                          {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8));
}
Bytes rec2020() {
  return saved(
      rgbProfile(kD65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, 2.4));
}
namespace {
Bytes greyOfGamma(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return saved(grey);
}
}  // namespace
Bytes greyGamma() { return greyOfGamma(1.6); }
Bytes greyLinear() { return greyOfGamma(1.0); }
Bytes cmyk() {
  // Only header fields are set, and no tags are written.
  Profile profile(cmsCreateProfilePlaceholder(nullptr));
  cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
  cmsSetColorSpace(profile.get(), cmsSigCmykData);
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsSetProfileVersion(profile.get(), 2.1);  // a lut16Type table
  return saved(profile);
}

Bytes printingCmyk(bool press) {
  // The press's light is a wide-gamut linear RGB with a D50 white, and the plain model's light is
  // sRGB.
  Profile light(press ? rgbProfile(*cmsD50_xyY(), {{0.72, 0.28, 1}, {0.17, 0.79, 1}, {0.13, 0.04, 1}}, 1.0)
                      : Profile(cmsCreate_sRGBProfile()));
  Profile lab(cmsCreateLab4Profile(nullptr));
  cmsHTRANSFORM toLab = cmsCreateTransform(light.get(), TYPE_RGB_FLT, lab.get(), TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
  Profile cmykProfile(cmsCreateProfilePlaceholder(nullptr));
  // An input profile needs only the table from inks to Lab.
  cmsSetDeviceClass(cmykProfile.get(), cmsSigInputClass);
  cmsSetColorSpace(cmykProfile.get(), cmsSigCmykData);
  cmsSetPCS(cmykProfile.get(), cmsSigLabData);
  cmsSetProfileVersion(cmykProfile.get(), 2.1);  // a lut16Type table
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  // Grid points per ink: 17^4 = 83521 nodes for the press and 9^4 = 6561 otherwise.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, press ? 17 : 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, inkModel, toLab, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  if (press) {
    // Parametric type 1 is y = x^0.6, so an ink of 0.5 acts as 0.5^0.6 ≈ 0.66. Inserting it at the
    // beginning runs it ahead of the table.
    const cmsFloat64Number gain[5] = {0.6, 1, 0, 0, 0};  // ink ^ 0.6
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 1, gain);
    cmsToneCurve* curves[4] = {curve, curve, curve, curve};
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, curves));
    cmsFreeToneCurve(curve);
  }
  cmsWriteTag(cmykProfile.get(), cmsSigAToB0Tag, pipeline);
  cmsWriteTag(cmykProfile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(pipeline);
  cmsDeleteTransform(toLab);
  return saved(cmykProfile);
}

Bytes matrixAndTables() {
  // Linear light with P3 primaries and a D50 white, so the callback's linearised values go
  // straight to Lab.
  Profile light(rgbProfile(*cmsD50_xyY(), {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 1.0));
  Profile lab(cmsCreateLab4Profile(nullptr));
  cmsHTRANSFORM toLab = cmsCreateTransform(light.get(), TYPE_RGB_FLT, lab.get(), TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
  const Bytes p3 = displayP3();
  // Reopening P3 from its bytes keeps its matrix and curve tags, and the A2B0 table is added
  // beside them.
  Profile profile(cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size())));
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsSetProfileVersion(profile.get(), 2.1);  // a lut16Type table
  cmsToneCurve* shaper = tabulated([](double v) { return std::pow(v, 1 / 2.2); });
  cmsToneCurve* square = tabulated([](double v) { return v * v; });
  cmsToneCurve* same = tabulated([](double v) { return v; });
  cmsToneCurve* in[3] = {shaper, shaper, shaper};
  // Only the lightness channel is squared, while a and b pass through unchanged.
  cmsToneCurve* out[3] = {square, same, same};
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(table, shapedTowardGrey, toLab, 0);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, in));
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, out));
  cmsWriteTag(profile.get(), cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  for (cmsToneCurve* curve : {shaper, square, same}) cmsFreeToneCurve(curve);
  cmsDeleteTransform(toLab);
  return saved(profile);
}

int largestDifference(const cv::Mat& a, const cv::Mat& b) {
  // 1048576 lies above any 16-bit sample difference, so a mismatch never passes a tolerance.
  if (a.size() != b.size() || a.type() != b.type()) return 1 << 20;
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  double largest = 0;
  // reshape(1) turns the samples into a single channel, which minMaxLoc needs.
  cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
  return static_cast<int>(largest);
}

}  // namespace montaja::test
