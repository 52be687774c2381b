/*
 * Runs the loader's steps after a picture is decoded, each writing its lines through logLine, or a
 * note with the path on standard error. profileToHonour settles the profile before any decode, and
 * colourOrGrey settles a one-channel picture. finished then runs conversion, reduction to 8 bits,
 * opacity and the turn in that order, returning the result. translucent and turnOf decide whether
 * the last two steps run.
 */
#include "compose/load/normalise_steps.h"

#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

#include "compose/base/log_line.h"
#include "compose/codecs/library_codecs.h"
#include "compose/colour/convert_to_srgb.h"
#include "compose/decode/pixel_depth_probe.h"
#include "compose/imaging/apply_opacity.h"
#include "compose/imaging/depth_to_8bit.h"
#include "compose/imaging/turn_by_orientation.h"
#include "compose/load/picture_decode.h"

namespace montaja {
namespace {

// Fixed notation, six decimals, point as separator whatever the global locale.
std::string sixDecimals(double value) {
  std::ostringstream text;
  // The classic locale keeps a point as the separator under any global locale, so 0.5 is always
  // logged as 0.500000.
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6) << value;
  return text.str();
}

}  // namespace

cv::Mat loadFailed() {
  logLine(logtext::kLoadFailed);
  return cv::Mat();
}

bool translucent(const Json::Value& opacity) {
  // A null value means no alpha was given; a value of 1.0 or more also leaves the picture
  // untouched.
  return !opacity.isNull() && opacity.asDouble() < 1.0;
}

void logOpacity(const Json::Value& opacity) {
  logLine(logtext::kOpacity);
  logLine(sixDecimals(opacity.asDouble()));
}

int turnOf(ExifStatus status, const ExifFields& exif) {
  // Only 2 to 8 turn the picture; orientation 1, any other value and EXIF that did not parse all
  // give 0, which finished reads as no turn.
  const bool turned = status == ExifStatus::Parsed && exif.orientation >= 2 && exif.orientation <= 8;
  return turned ? exif.orientation : 0;
}

void logOrientation(int orientation) {
  logLine(logtext::kOrientation);
  logLine(std::to_string(orientation));
}

std::string ignoredProfile(const std::string& why) {
  return why + "; its colours are taken as sRGB";
}

EmbeddedProfile profileToHonour(const std::string& path, const Picture& picture) {
  if (!picture.options.colorManaged) return EmbeddedProfile();
  const unsigned char* data = picture.file.data.get();
  EmbeddedProfile profile = picture.heif ? libraryHeifProfile(data, picture.file.size)
                                         : embeddedProfile(data, picture.file.size, picture.header);
  // libheif decodes every picture to RGB, monochrome ones too: that is what
  // a HEIF's profile must fit.
  if (picture.heif) profile.stored = StoredColour::kRgb;
  std::string problem = profile.problem;
  // An ICC profile's refusal, judged against the colour model the picture stores, replaces any
  // earlier problem; an empty result means the profile is honoured.
  if (profile.kind == EmbeddedProfile::kIcc) problem = profileRefusal(profile.icc, profile.stored);
  if (problem.empty()) return profile;
  noteLine(path, ignoredProfile(problem));
  return EmbeddedProfile();
}

void toSrgb(const std::string& path, const EmbeddedProfile& profile, cv::Mat& image) {
  std::string why;
  if (!convertToSrgb(image, profile.icc, profile.stored, why)) noteLine(path, ignoredProfile(why));
}

bool colourOrGrey(const Picture& picture, cv::Mat& image) {
  // Judged by the picture's own width, however small it was decoded.
  const int width =
      picture.options.shrink == 1 ? image.cols : static_cast<int>(picture.header.width);
  if (std::abs(probePixelDepth(picture.file.data.get(), picture.file.size, width,
                               image.elemSize1())) == 1) {
    // Only a probe result of 1 or -1 leads to the second decode; if that colour decode fails,
    // image is left empty.
    image = decodeInColour(picture);
    if (image.empty()) return false;
    logLine(logtext::kSingleChannel);
  } else {
    logLine(logtext::kGreyPng);
  }
  return true;
}

cv::Mat finished(const std::string& path, const EmbeddedProfile& profile, bool converted,
                 const Json::Value& opacity, int orientation, cv::Mat image) {
  // Converted before the samples are reduced to 8 bits: a deep picture
  // converted comes out at 8 bits, rounded from its converted samples.
  const bool deep = image.depth() != CV_8U;
  if (profile.kind == EmbeddedProfile::kIcc && !converted) toSrgb(path, profile, image);
  if (deep) {
    // The reduction is skipped when conversion already gave 8 bits, but the line is still written
    // for every deep picture.
    if (image.depth() != CV_8U) image = depthTo8Bit(image);
    logLine(logtext::kDepthTo8Bit);
  }
  if (translucent(opacity)) {
    image = applyOpacity(image, opacity.asDouble());
    logOpacity(opacity);
  }
  // The turn comes last, after the opacity is baked in.
  if (orientation != 0) {
    logOrientation(orientation);
    image = turnByOrientation(image, orientation);
  }
  return image;
}

}  // namespace montaja
