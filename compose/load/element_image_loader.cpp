#include "compose/load/element_image_loader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "compose/base/console_text.h"
#include "compose/base/log_line.h"
#include "compose/codecs/library_codecs.h"
#include "compose/colour/convert_to_srgb.h"
#include "compose/colour/embedded_profile.h"
#include "compose/decode/direct_codecs.h"
#include "compose/decode/exif_orientation.h"
#include "compose/decode/jpeg_decode.h"
#include "compose/imaging/apply_opacity.h"
#include "compose/load/fit_heif_tiles.h"
#include "compose/load/fit_while_decoding.h"
#include "compose/load/normalise_steps.h"
#include "compose/load/picture_decode.h"
#include "compose/load/picture_file.h"

namespace montaja {
namespace {

std::atomic<bool> fittingWhileDecoding{true};

// Where the caller stretches the picture: into `into` when it is given,
// else to `box`, keeping alpha.
struct Fit {
  cv::Size box;
  cv::Mat* into = nullptr;
  bool fitted = false;
};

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
  FitWhileDecoding sink(fit.into ? *fit.into : target, fit.box, steps, picture.options.kept);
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

// A HEIF grid stretched tile by tile, upright and at its own size: true
// with the lines written (a failed decode's too), false when it must be
// loaded whole.
bool fitHeifWhileDecoding(const Picture& picture, const EmbeddedProfile& profile,
                          const Json::Value& opacity, int orientation, Fit& fit, cv::Mat& image) {
  if (!fittingWhileDecoding.load() || !picture.heif || orientation != 0 || picture.options.shrink != 1) {
    return false;
  }
  cv::Mat target;
  switch (fitHeifTiles(picture, profile, opacity, fit.into ? *fit.into : target, fit.box)) {
    case HeifFit::kDeclined:
      return false;
    case HeifFit::kFailed:
      image = cv::Mat();
      return true;
    case HeifFit::kFitted:
      break;
  }
  fit.fitted = true;
  image = fit.into ? *fit.into : target;
  return true;
}

// A CMYK JPEG's or TIFF's inks converted by its CMYK profile into `image`
// (`deep` when they were 16-bit), or, with a note, decoded as without the
// profile when the profile cannot convert them. False when the picture has
// no inks to convert.
bool decodedInks(const std::string& path, const Picture& picture, const EmbeddedProfile& profile,
                 cv::Mat& image, bool& deep) {
  bool inverted = false;
  const cv::Mat inks = isFormat(picture.header, "JPEG")
                           ? decodeJpegInks(picture.file.data.get(), picture.file.size,
                                            picture.options.shrink, inverted)
                           : decodeTiffInks(picture);
  if (inks.empty()) return false;
  std::string why;
  if (convertInksToSrgb(inks, inverted, profile.icc, image, why)) {
    deep = inks.depth() != CV_8U;
    return true;
  }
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
  const bool inks = profile.kind == EmbeddedProfile::kIcc && profile.stored == StoredColour::kCmyk &&
                    (isFormat(picture.header, "JPEG") || isFormat(picture.header, "TIFF"));
  cv::Mat image;
  if (fit && !inks && fitWhileDecoding(path, picture, profile, opacity, orientation, *fit, image)) {
    return image;
  }
  if (fit && fitHeifWhileDecoding(picture, profile, opacity, orientation, *fit, image)) return image;
  bool converted = false, deepInks = false;
  if (inks) converted = decodedInks(path, picture, profile, image, deepInks);
  if (!converted) image = decodeAsStored(picture);
  if (image.empty()) return loadFailed();
  if (image.channels() == 1 && !colourOrGrey(picture, image)) return loadFailed();
  picture.file = FileBytes();
  // 16-bit inks come out at 8 bits, as a deep picture converted does.
  if (deepInks) logLine(logtext::kDepthTo8Bit);
  return finished(path, profile, converted, opacity, orientation, std::move(image));
}

cv::Mat load(const std::string& baseDirectory, const Json::Value& source,
             const Json::Value& opacity, Fit* fit, const PictureOptions& options) {
  std::string path;
  try {
    path = picturePath(baseDirectory, source);
    logLine(consoleName(path));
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
