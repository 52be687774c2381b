#include "compose/colour/convert_to_srgb.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "compose/colour/convert_through_pcs.h"
#include "compose/colour/lcms_handles.h"

namespace montaja {
namespace {

using Profile = BoundedProfile;
using Transform = LcmsTransform;

// sRGB's tone curve: the IEC 61966-2-1 parametric curve.
LcmsProfile srgbGrey() {
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  LcmsProfile grey(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return grey;
}

// Whether `profile` is sRGB's under another name: its colorants and tone
// curves those of sRGB. Such a picture keeps its pixels, which a
// transform from sRGB to sRGB would move by a level here and there.
bool isSrgb(cmsHPROFILE profile) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData || takesTable(profile)) return false;
  const LcmsProfile srgb(cmsCreate_sRGBProfile());
  const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                       cmsSigBlueColorantTag};
  const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
    const auto* reference = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), colorants[c]));
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
    const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), curves[c]));
    if (!xyz || !curve || std::fabs(xyz->X - reference->X) > 5e-4 ||
        std::fabs(xyz->Y - reference->Y) > 5e-4 || std::fabs(xyz->Z - reference->Z) > 5e-4) {
      return false;
    }
    for (int level = 0; level < 256; ++level) {
      const float v = level / 255.0f;
      if (std::fabs(cmsEvalToneCurveFloat(curve, v) - cmsEvalToneCurveFloat(srgbCurve, v)) >
          0.25f / 255) {
        return false;
      }
    }
  }
  return true;
}

// The pixel format of `image` for lcms2, or 0 when the profile's colour
// space does not fit its channels.
cmsUInt32Number formatOf(const cv::Mat& image, cmsColorSpaceSignature space) {
  const bool deep = image.depth() == CV_16U;
  if (image.depth() != CV_8U && !deep) return 0;
  if (space == cmsSigGrayData && image.channels() == 1) return deep ? TYPE_GRAY_16 : TYPE_GRAY_8;
  if (space != cmsSigRgbData) return 0;
  if (image.channels() == 3) return deep ? TYPE_BGR_16 : TYPE_BGR_8;
  if (image.channels() == 4) return deep ? TYPE_BGRA_16 : TYPE_BGRA_8;
  return 0;
}

// The colour space's name for a message: as the profile's header writes
// it ("RGB", "CMYK", "Lab"...), grey in the message's words.
std::string spaceName(cmsColorSpaceSignature space) {
  if (space == cmsSigGrayData) return "grey";
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(space >> shift & 0xFF);
    if (c != ' ') name += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return name;
}

const char* storedName(StoredColour stored) {
  const char* name = storedColourName(stored);
  return name ? name : "stored";
}

// lcms2 refuses a profile of another colour space than the pixels'; so do
// we, by what the file stores, not by what its decode gives.
bool fits(cmsColorSpaceSignature space, StoredColour stored) {
  return (space == cmsSigGrayData && stored == StoredColour::kGrey) ||
         (space == cmsSigRgbData && stored == StoredColour::kRgb) ||
         (space == cmsSigCmykData && stored == StoredColour::kCmyk);
}

// The profile opened within bounds and fitting the stored pixels; null,
// with the reason in `why`, otherwise.
Profile fittingProfile(const std::vector<unsigned char>& icc, StoredColour stored, std::string& why) {
  Profile input = openBoundedProfile(icc, why);
  if (!input) return input;
  const cmsColorSpaceSignature space = cmsGetColorSpace(input.get());
  if (!fits(space, stored)) {
    why = "its " + spaceName(space) + " colour profile does not fit its " + storedName(stored) +
          " pixels";
    input.reset();
  }
  return input;
}

// The fast path's tables for an 8-bit colour picture, or null.
std::unique_ptr<MatrixShaper> fastPath(cmsHPROFILE input) {
  auto shaper = std::make_unique<MatrixShaper>();
  if (!buildMatrixShaper(input, *shaper)) shaper.reset();
  return shaper;
}

// Grey to grey with sRGB's tone curve, at 8 bits: a table of every level
// the picture can hold, each converted by lcms2's exact transform. Its
// precalculated one strays up to 10 levels near black on a linear curve.
bool convertGrey(cmsHPROFILE input, cv::Mat& image, cmsUInt32Number format) {
  const LcmsProfile output(srgbGrey());
  const Transform transform(cmsCreateTransform(
      input, format, output.get(), TYPE_GRAY_8, INTENT_RELATIVE_COLORIMETRIC,
      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  if (!transform) return false;
  const bool deep = image.depth() == CV_16U;
  cv::Mat levels(1, deep ? 65536 : 256, image.type()), table(levels.size(), CV_8UC1);
  for (int v = 0; v < levels.cols; ++v) {
    if (deep) {
      levels.at<unsigned short>(v) = static_cast<unsigned short>(v);
    } else {
      levels.at<unsigned char>(v) = static_cast<unsigned char>(v);
    }
  }
  cmsDoTransform(transform.get(), levels.data, table.data, static_cast<cmsUInt32Number>(levels.cols));
  cv::Mat converted(image.size(), CV_8UC1);
  if (!deep) {
    cv::LUT(image, table, converted);
  } else {
    for (int y = 0; y < image.rows; ++y) {
      const unsigned short* in = image.ptr<unsigned short>(y);
      unsigned char* out = converted.ptr(y);
      for (int x = 0; x < image.cols; ++x) out[x] = table.data[in[x]];
    }
  }
  image = converted;
  return true;
}

cv::Mat alphaTo8Bits(const cv::Mat& alpha) {
  cv::Mat rounded(alpha.size(), CV_8UC1);
  for (int y = 0; y < alpha.rows; ++y) {
    const unsigned short* in = alpha.ptr<unsigned short>(y);
    unsigned char* out = rounded.ptr(y);
    for (int x = 0; x < alpha.cols; ++x) out[x] = eightBitsAsLcms(in[x]);
  }
  return rounded;
}

// A grey picture the decoder gave as colour (its three channels alike, and
// alpha): its grey converted, and copied into all three; alpha kept, a
// deep one rounded to 8 bits as lcms2 rounds.
bool greyHeldAsColour(cmsHPROFILE input, cv::Mat& image, std::string& why) {
  cv::Mat grey;
  cv::extractChannel(image, grey, 0);
  if (!convertGrey(input, grey, formatOf(grey, cmsSigGrayData))) {
    why = "its colour profile cannot be converted to sRGB";
    return false;
  }
  std::vector<cv::Mat> channels{grey, grey, grey};
  if (image.channels() == 4) {
    cv::Mat alpha;
    cv::extractChannel(image, alpha, 3);
    if (alpha.depth() == CV_16U) alpha = alphaTo8Bits(alpha);
    channels.push_back(alpha);
  }
  cv::merge(channels, image);
  return true;
}

// A deep picture comes out at 8 bits, rounded by lcms2 from the converted
// samples rather than reduced afterwards.
bool convertWith(cmsHPROFILE input, cv::Mat& image, std::string& why) {
  const cmsColorSpaceSignature space = cmsGetColorSpace(input);
  if (space == cmsSigGrayData && image.channels() >= 3) return greyHeldAsColour(input, image, why);
  if (isSrgb(input)) return true;
  if (image.channels() >= 3 && (image.depth() == CV_8U || image.depth() == CV_16U)) {
    if (const auto fast = fastPath(input)) {
      if (image.depth() == CV_8U) {
        convertByMatrixShaper(*fast, image);
        return true;
      }
      DeepCurves curves;
      if (buildDeepCurves(input, curves)) {
        convertDeepByMatrixShaper(*fast, curves, image);
        return true;
      }
    }
  }
  const cmsUInt32Number format = formatOf(image, space);
  if (format == 0) {
    why = "its colour profile does not fit its " + std::to_string(image.channels()) +
          " channel" + (image.channels() == 1 ? "" : "s");
    return false;
  }
  const bool done = space == cmsSigGrayData ? convertGrey(input, image, format)
                                            : convertThroughPcs(input, image, format, image);
  if (!done) why = "its colour profile cannot be converted to sRGB";
  return done;
}

}  // namespace

std::string profileRefusal(const std::vector<unsigned char>& icc, StoredColour stored) {
  std::string why;
  return fittingProfile(icc, stored, why) ? std::string() : why;
}

std::unique_ptr<MatrixShaper> matrixShaperFor(const std::vector<unsigned char>& icc) {
  std::string why;
  const Profile input = fittingProfile(icc, StoredColour::kRgb, why);
  if (!input || isSrgb(input.get())) return nullptr;
  return fastPath(input.get());
}

bool convertToSrgb(cv::Mat& image, const std::vector<unsigned char>& icc, StoredColour stored,
                   std::string& why) {
  const Profile input = fittingProfile(icc, stored, why);
  return input && convertWith(input.get(), image, why);
}

bool convertInksToSrgb(const cv::Mat& inks, bool inverted, const std::vector<unsigned char>& icc,
                       cv::Mat& bgr, std::string& why) {
  const Profile input = fittingProfile(icc, StoredColour::kCmyk, why);
  if (!input) return false;
  const bool deep = inks.depth() == CV_16U;
  const cmsUInt32Number format = deep ? (inverted ? TYPE_CMYK_16_REV : TYPE_CMYK_16)
                                      : (inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
  if (!convertThroughPcs(input.get(), inks, format, bgr)) {
    why = "its colour profile cannot be converted to sRGB";
    return false;
  }
  return true;
}

const std::vector<unsigned char>& srgbProfileBytes() {
  static const std::vector<unsigned char> bytes = [] {
    const LcmsProfile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb.get(), nullptr, &size);
    std::vector<unsigned char> saved(size);
    cmsSaveProfileToMem(srgb.get(), saved.data(), &size);
    // The header's creation time (bytes 24 to 35) would differ each run,
    // and its platform (40 to 43) between Linux and Windows.
    if (saved.size() >= 44) {
      std::memset(saved.data() + 24, 0, 12);
      std::memset(saved.data() + 40, 0, 4);
    }
    return saved;
  }();
  return bytes;
}

}  // namespace montaja
