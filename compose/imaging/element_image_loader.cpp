#include "compose/imaging/element_image_loader.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "compose/imaging/apply_opacity.h"
#include "compose/imaging/convert_to_srgb.h"
#include "compose/imaging/depth_to_8bit.h"
#include "compose/imaging/direct_codecs.h"
#include "compose/imaging/embedded_profile.h"
#include "compose/imaging/exif_orientation.h"
#include "compose/imaging/fit_while_decoding.h"
#include "compose/imaging/jpeg_decode.h"
#include "compose/imaging/library_codecs.h"
#include "compose/imaging/log_line.h"
#include "compose/imaging/memory_policy.h"
#include "compose/imaging/picture_file.h"
#include "compose/imaging/pixel_depth_probe.h"
#include "compose/imaging/png_decode.h"
#include "compose/imaging/turn_by_orientation.h"

namespace montaja {
namespace {

std::atomic<bool> fittingWhileDecoding{true};

// Fixed notation, six decimals, point as separator whatever the global locale.
std::string sixDecimals(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6) << value;
  return text.str();
}

// The picture at 1/shrink of its size, sides rounded up as a JPEG decoder
// scaling while it decodes gives them.
cv::Mat shrunk(const cv::Mat& image, int shrink) {
  if (shrink == 1 || image.empty()) return image;
  cv::Mat smaller;
  cv::resize(image, smaller, cv::Size((image.cols + shrink - 1) / shrink,
                                      (image.rows + shrink - 1) / shrink),
             0, 0, cv::INTER_AREA);
  return smaller;
}

bool isFormat(const PictureHeader& header, const char* format) {
  return header.format && std::strcmp(header.format, format) == 0;
}

// Neither decode turns the picture by its EXIF data: that is our own last
// step. Decoding the bytes gives the pixels a decode of the file gives.
// JPEG and PNG go to their direct decoders, which give the general
// decoder's pixels without its colour-order passes.
cv::Mat decode(const Picture& picture, int flags) {
  const unsigned char* data = picture.file.data.get();
  const std::size_t size = picture.file.size;
  if (picture.heif) {
    preferOrdinaryPages();
    std::string why;
    const cv::Mat image = libraryHeifDecode(data, size, why);
    if (image.empty()) noteLine(picture.path, why);
    return shrunk(image, picture.options.shrink);
  }
  if (directCodecs()) {
    const DecodedForm form =
        flags == cv::IMREAD_UNCHANGED ? DecodedForm::kAsStored : DecodedForm::kColour;
    const int shrink = picture.options.shrink;
    if (isFormat(picture.header, "JPEG")) return decodeJpeg(data, size, form, shrink);
    if (isFormat(picture.header, "PNG")) return shrunk(decodePng(data, size, form), shrink);
  }
  // The library's decoders write their own notes on standard error.
  if (RecordingConsole::active()) throw UnrecordableStep();
  const cv::Mat bytes(1, static_cast<int>(size), CV_8U, picture.file.data.get());
  return shrunk(libraryDecode(bytes, flags), picture.options.shrink);
}
cv::Mat decodeAsStored(const Picture& picture) { return decode(picture, cv::IMREAD_UNCHANGED); }
cv::Mat decodeInColour(const Picture& picture) {
  return decode(picture, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
}

std::string ignoredProfile(const std::string& why) {
  return why + "; its colours are taken as sRGB";
}

cv::Mat loadFailed() {
  logLine(logtext::kLoadFailed);
  return cv::Mat();
}

bool translucent(const Json::Value& opacity) {
  return !opacity.isNull() && opacity.asDouble() < 1.0;
}

void logOpacity(const Json::Value& opacity) {
  logLine(logtext::kOpacity);
  logLine(sixDecimals(opacity.asDouble()));
}

// The EXIF orientation the picture is turned by, or 0 for none.
int turnOf(ExifStatus status, const ExifFields& exif) {
  const bool turned = status == ExifStatus::Parsed && exif.orientation >= 2 && exif.orientation <= 8;
  return turned ? exif.orientation : 0;
}

void logOrientation(int orientation) {
  logLine(logtext::kOrientation);
  logLine(std::to_string(orientation));
}

// Where the caller stretches the picture: into `into` when it is given,
// else to `box`, keeping alpha.
struct Fit {
  cv::Size box;
  cv::Mat* into = nullptr;
  bool fitted = false;
};

// The profile to convert the picture from when the run is colour-managed;
// none otherwise. One that cannot be read, or is made for another colour
// model than the file stores, is reported and ignored before any decode,
// so the picture's pixels are those of a run without colour management.
EmbeddedProfile profileToHonour(const std::string& path, const Picture& picture) {
  if (!picture.options.colorManaged) return EmbeddedProfile();
  const unsigned char* data = picture.file.data.get();
  EmbeddedProfile profile = picture.heif ? libraryHeifProfile(data, picture.file.size)
                                         : embeddedProfile(data, picture.file.size, picture.header);
  // libheif decodes every picture to RGB, monochrome ones too: that is what
  // a HEIF's profile must fit.
  if (picture.heif) profile.stored = StoredColour::kRgb;
  std::string problem = profile.problem;
  if (profile.kind == EmbeddedProfile::kIcc) problem = profileRefusal(profile.icc, profile.stored);
  if (problem.empty()) return profile;
  noteLine(path, ignoredProfile(problem));
  return EmbeddedProfile();
}

// Before the samples are reduced to 8 bits: a deep picture converted comes
// out at 8 bits, rounded from its converted samples.
void toSrgb(const std::string& path, const EmbeddedProfile& profile, cv::Mat& image) {
  std::string why;
  if (!convertToSrgb(image, profile.icc, profile.stored, why)) noteLine(path, ignoredProfile(why));
}

// The picture decoded and stretched at once, when nothing else comes
// between: true with the lines written (a failed decode's too), false when
// the picture must be loaded whole. Its profile is honoured where the
// picture has fewer pixels: as its rows are decoded, or once stretched.
bool fitWhileDecoding(const std::string& path, const Picture& picture,
                      const EmbeddedProfile& profile, const Json::Value& opacity,
                      int orientation, Fit& fit, cv::Mat& image) {
  if (!fittingWhileDecoding.load() || !directCodecs() || !isFormat(picture.header, "JPEG") ||
      (orientation != 0 && orientation != 2)) {
    return false;
  }
  const bool icc = profile.kind == EmbeddedProfile::kIcc;
  const std::unique_ptr<MatrixShaper> colour = icc ? matrixShaperFor(profile.icc) : nullptr;
  RowSteps steps;
  steps.mirrored = orientation == 2;
  steps.colour = colour.get();
  if (translucent(opacity) && !fit.into) {
    unsigned char table[256];
    opacityTable(opacity.asDouble(), table);
    steps.alpha = table[255];
  }
  cv::Mat target;
  FitWhileDecoding sink(fit.into ? *fit.into : target, fit.box, steps);
  switch (decodeJpegRows(picture.file.data.get(), picture.file.size, DecodedForm::kAsStored,
                         sink, picture.options.shrink)) {
    case JpegRows::kDeclined:
      return false;
    case JpegRows::kFailed:
      image = loadFailed();
      return true;
    case JpegRows::kDecoded:
      break;
  }
  if (translucent(opacity)) logOpacity(opacity);
  if (orientation != 0) logOrientation(orientation);
  fit.fitted = true;
  image = fit.into ? *fit.into : target;
  if (colour && !sink.converted()) {
    convertByMatrixShaper(*colour, image);
  } else if (icc && !colour) {
    toSrgb(path, profile, image);
  }
  return true;
}

// A CMYK JPEG's inks converted by its CMYK profile into `image`, or, with a
// note, decoded as without the profile when the profile cannot convert
// them. False when the picture has no inks to convert.
bool decodedInks(const std::string& path, const Picture& picture, const EmbeddedProfile& profile,
                 cv::Mat& image) {
  bool inverted = false;
  const cv::Mat inks = decodeJpegInks(picture.file.data.get(), picture.file.size,
                                      picture.options.shrink, inverted);
  if (inks.empty()) return false;
  std::string why;
  if (convertInksToSrgb(inks, inverted, profile.icc, image, why)) return true;
  noteLine(path, ignoredProfile(why));
  image = decodeAsStored(picture);
  return true;
}

// The steps after the path line. An empty result means the failure line has
// been written.
cv::Mat decodeAndNormalise(const std::string& path, const Json::Value& opacity, Fit* fit,
                           const PictureOptions& options) {
  // The file is read once, and every step works on its bytes. A refused
  // file fails like an undecodable one, with its reason on standard error.
  Picture picture;
  const std::string refusal = openPicture(path, options, picture);
  if (!refusal.empty()) {
    noteLine(path, refusal);
    return loadFailed();
  }
  // The EXIF block is read first: its orientation decides whether the
  // picture can be stretched while decoded. Its lines still come last.
  ExifFields exif;
  const ExifStatus status = readExifOrientation(
      picture.file.data.get(), static_cast<std::uint32_t>(picture.file.size), exif);
  const int orientation = turnOf(status, exif);
  const EmbeddedProfile profile = profileToHonour(path, picture);
  const bool inks = profile.kind == EmbeddedProfile::kIcc && isFormat(picture.header, "JPEG") &&
                    profile.stored == StoredColour::kCmyk;
  cv::Mat image;
  if (fit && !inks && fitWhileDecoding(path, picture, profile, opacity, orientation, *fit, image)) {
    return image;
  }
  bool converted = false;
  if (inks) converted = decodedInks(path, picture, profile, image);
  if (!converted) image = decodeAsStored(picture);
  if (image.empty()) return loadFailed();
  if (image.channels() == 1) {
    // A grey picture the platform decoder holds at 8 bits per pixel is
    // treated as a colour picture; a deeper one (a grey PNG) stays grey.
    // Judged by the picture's own width, however small it was decoded.
    const int width =
        options.shrink == 1 ? image.cols : static_cast<int>(picture.header.width);
    if (std::abs(probePixelDepth(picture.file.data.get(), picture.file.size, width,
                                 image.elemSize1())) == 1) {
      image = decodeInColour(picture);
      if (image.empty()) return loadFailed();
      logLine(logtext::kSingleChannel);
    } else {
      logLine(logtext::kGreyPng);
    }
  }
  picture.file = FileBytes();
  const bool deep = image.depth() != CV_8U;
  if (profile.kind == EmbeddedProfile::kIcc && !converted) toSrgb(path, profile, image);
  if (deep) {
    if (image.depth() != CV_8U) image = depthTo8Bit(image);
    logLine(logtext::kDepthTo8Bit);
  }
  if (translucent(opacity)) {
    image = applyOpacity(image, opacity.asDouble());
    logOpacity(opacity);
  }
  if (orientation != 0) {
    logOrientation(orientation);
    image = turnByOrientation(image, orientation);
  }
  return image;
}

cv::Mat load(const std::string& baseDirectory, const Json::Value& source,
             const Json::Value& opacity, Fit* fit, const PictureOptions& options) {
  std::string path;
  try {
    path = picturePath(baseDirectory, source);
    logLine(path);
    return decodeAndNormalise(path, opacity, fit, options);
  } catch (const LibraryCodecsMissing& e) {
    noteLine(path, e.err);
    return loadFailed();
  } catch (const std::exception& e) {
    // A file OpenCV refuses by throwing (over its size limits, say) or a
    // picture too large to allocate fails like any undecodable file.
    retryShortageInTurn(e);
    return loadFailed();
  }
}

}  // namespace

cv::Mat loadElementImage(const std::string& baseDirectory, const Json::Value& source,
                         const Json::Value& opacity, const PictureOptions& options) {
  return load(baseDirectory, source, opacity, nullptr, options);
}

FittedPicture loadElementImageFitted(const std::string& baseDirectory, const Json::Value& source,
                                     const Json::Value& opacity, cv::Size box,
                                     const PictureOptions& options) {
  Fit fit;
  fit.box = box;
  cv::Mat picture = load(baseDirectory, source, opacity, &fit, options);
  return {picture, fit.fitted};
}

FittedPicture loadElementImageInto(const std::string& baseDirectory, const Json::Value& source,
                                   const Json::Value& opacity, cv::Mat& into,
                                   const PictureOptions& options) {
  Fit fit;
  fit.box = into.size();
  fit.into = &into;
  cv::Mat picture = load(baseDirectory, source, opacity, &fit, options);
  return {picture, fit.fitted};
}

void setFittingWhileDecoding(bool on) { fittingWhileDecoding.store(on); }

}  // namespace montaja
