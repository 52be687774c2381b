/*
 * Feeds a HEIF grid's decoded strips through colour conversion, opacity and alpha dropping into a
 * row-wise bicubic resize, so the target fills without the whole picture held in memory.
 * fitHeifTiles builds a FitStrips sink for the decoder, which hands it the picture's size through
 * begin and then its strips through add. Afterwards it writes the profile and opacity lines in the
 * order the whole-picture path would.
 */
#include "compose/load/fit_heif_tiles.h"

#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "compose/base/log_line.h"
#include "compose/base/memory_policy.h"
#include "compose/codecs/library_codecs.h"
#include "compose/colour/convert_to_srgb.h"
#include "compose/imaging/apply_opacity.h"
#include "compose/imaging/resize_bicubic.h"
#include "compose/load/normalise_steps.h"

namespace montaja {
namespace {

// Holds references to the target, profile and opacity, so it must not outlive the caller's values.
class FitStrips : public HeifStripSink {
 public:
  FitStrips(cv::Mat& target, cv::Size box, const EmbeddedProfile& profile, const Json::Value& opacity)
      : target_(target), box_(box), profile_(profile), opacity_(opacity) {}

  bool begin(int width, int height, int channels) override {
    // Alpha is kept only when the target is allocated here. A caller-supplied target has 3
    // channels, and any alpha is dropped in add.
    const bool alpha = target_.empty() && (channels == 4 || translucent(opacity_));
    const int type = alpha ? CV_8UC4 : CV_8UC3;
    if (!BicubicRows::available(type)) return false;
    converting_ = profile_.kind == EmbeddedProfile::kIcc;
    // shaper_ may stay null; each strip then goes through convertToSrgb instead.
    if (converting_) shaper_ = matrixShaperFor(profile_.icc);
    try {
      if (target_.empty()) target_.create(box_, type);
      resize_ = std::make_unique<BicubicRows>(cv::Size(width, height), target_);
    } catch (const std::exception&) {
      return false;  // the whole picture's path meets the same shortage
    }
    return true;
  }

  void add(cv::Mat& strip) override {
    convert(strip);
    // Conversion comes before opacity, matching the order of the whole picture's steps.
    if (translucent(opacity_)) strip = applyOpacity(strip, opacity_.asDouble());
    // Drops alpha in place only when the target has fewer channels than the strip.
    if (strip.channels() != target_.channels()) cv::cvtColor(strip, strip, cv::COLOR_BGRA2BGR);
    for (int y = 0; y < strip.rows; ++y) resize_->add(strip.ptr(y));
  }

  // Why the profile was not honoured, or empty.
  const std::string& ignored() const { return ignored_; }

 private:
  // As toSrgb converts the whole picture, strip by strip; a profile that
  // cannot convert one cannot convert any.
  void convert(cv::Mat& strip) {
    if (!converting_) return;
    if (shaper_) {
      convertByMatrixShaper(*shaper_, strip);
    } else if (!convertToSrgb(strip, profile_.icc, profile_.stored, ignored_)) {
      // The first failure stops conversion for all later strips and leaves its reason in ignored_
      // for fitHeifTiles to note.
      converting_ = false;
    }
  }

  cv::Mat& target_;
  cv::Size box_;
  const EmbeddedProfile& profile_;
  const Json::Value& opacity_;
  bool converting_ = false;
  std::unique_ptr<MatrixShaper> shaper_;
  std::unique_ptr<BicubicRows> resize_;
  std::string ignored_;
};

}  // namespace

HeifFit fitHeifTiles(const Picture& picture, const EmbeddedProfile& profile,
                     const Json::Value& opacity, cv::Mat& target, cv::Size box) {
  preferOrdinaryPages();
  FitStrips sink(target, box, profile, opacity);
  std::string why;
  switch (libraryHeifDecodeTiles(picture.file.data.get(), picture.file.size, sink, why)) {
    case HeifTiles::kDeclined:
      return HeifFit::kDeclined;
    case HeifTiles::kFailed:
      noteLine(picture.path, why);
      // Called for its console line only; its result is unused, and the caller supplies the empty
      // image.
      loadFailed();
      return HeifFit::kFailed;
    case HeifTiles::kDecoded:
      break;
  }
  // These lines are written after decoding, in the same order as on the whole-picture path.
  if (!sink.ignored().empty()) noteLine(picture.path, ignoredProfile(sink.ignored()));
  if (translucent(opacity)) logOpacity(opacity);
  return HeifFit::kFitted;
}

}  // namespace montaja
