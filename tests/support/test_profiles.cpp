#include "tests/support/test_profiles.h"

namespace montaja::test {
namespace {

int inkModel(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  cmsFloat32Number ink[4], rgb[3];
  for (int c = 0; c < 4; ++c) ink[c] = in[c] / 65535.0f;
  for (int c = 0; c < 3; ++c) rgb[c] = (1 - ink[c]) * (1 - ink[3]) * (0.9f + 0.1f * (1 - ink[3]));
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

}  // namespace

Bytes saved(const Profile& profile) {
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
  cmsFreeToneCurve(curve);
  return profile;
}

const cmsCIExyY kD65{0.3127, 0.3290, 1.0};
Bytes displayP3() {
  return saved(rgbProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 2.2));
}
Bytes adobeRgb() {
  return saved(
      rgbProfile(kD65, {{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}}, 563.0 / 256));
}
Bytes proPhoto() {
  return saved(rgbProfile(*cmsD50_xyY(),
                          {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8));
}
Bytes greyGamma() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.6);
  Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return saved(grey);
}
Bytes cmyk() {
  Profile profile(cmsCreateProfilePlaceholder(nullptr));
  cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
  cmsSetColorSpace(profile.get(), cmsSigCmykData);
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsSetProfileVersion(profile.get(), 2.1);  // a lut16Type table
  return saved(profile);
}

Bytes printingCmyk(bool press) {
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
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, press ? 17 : 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, inkModel, toLab, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  if (press) {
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

int largestDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1 << 20;
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  double largest = 0;
  cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
  return static_cast<int>(largest);
}

}  // namespace montaja::test
