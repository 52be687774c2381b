#include "compose/page/proof.h"

#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "compose/page/save_page.h"

namespace montaja {
namespace {

constexpr int kProofQuality = 85;

bool isNumber(const Json::Value& value) { return value.isNumeric() && !value.isBool(); }

// A length the page reads, rounded, as a whole pixel count. One that does
// not fit is left as it is, so that the proof fails where the page does.
bool readsAsLength(const Json::Value& object, const char* key) {
  if (!object.isMember(key) || !isNumber(object[key])) return false;
  const double rounded = std::nearbyint(object[key].asDouble());
  return rounded >= INT_MIN && rounded <= INT_MAX;
}

// A position: divided as it is, rounded where it is read.
void scalePosition(Json::Value& object, const char* key, int shrink) {
  if (readsAsLength(object, key)) object[key] = object[key].asDouble() / shrink;
}

// A size keeps at least the pixel it rounds to in the page.
void scaleSize(Json::Value& object, const char* key, int shrink) {
  if (!readsAsLength(object, key)) return;
  const double size = object[key].asDouble();
  const double scaled = size / shrink;
  object[key] = std::nearbyint(size) >= 1 && std::nearbyint(scaled) < 1 ? 1.0 : scaled;
}

void scaleRect(Json::Value& object, int shrink) {
  if (!object.isObject()) return;
  scalePosition(object, "x", shrink);
  scalePosition(object, "y", shrink);
  scaleSize(object, "w", shrink);
  scaleSize(object, "h", shrink);
}

// The band is read as a whole number; one out of range is left to fail.
void scaleBand(Json::Value& frame, int shrink) {
  if (!frame.isObject() || !frame.isMember("px") || !isNumber(frame["px"])) return;
  const Json::Value& band = frame["px"];
  if (band.isDouble() && !(std::fabs(band.asDouble()) < 2147483648.0)) return;
  if (band.isIntegral() && !band.isInt()) return;
  const int px = band.asInt();
  if (px > 0) frame["px"] = proofLength(px, shrink);
}

}  // namespace

int compositionShrink(int proof) { return proof > 2 ? 2 : 1; }

int proofLength(int length, int shrink) {
  const int scaled = static_cast<int>(std::nearbyint(static_cast<double>(length) / shrink));
  return length >= 1 && scaled < 1 ? 1 : scaled;
}

void scaleElementToProof(Json::Value& element, int shrink) {
  if (!element.isObject()) return;
  for (const char* kind : {"background", "image", "text", "decoration"}) {
    if (!element.isMember(kind) || !element[kind].isObject()) continue;
    Json::Value& object = element[kind];
    scaleRect(object, shrink);
    if (object.isMember("mask")) scaleRect(object["mask"], shrink);
    if (object.isMember("rBorder")) scaleBand(object["rBorder"], shrink);
  }
}

RunSettings proofMarkSettings(const RunSettings& settings, int shrink) {
  RunSettings marks = settings;
  const float scale = 1.0f / static_cast<float>(shrink);
  marks.spineLinePx *= scale;
  marks.spineSizePx = proofLength(settings.spineSizePx, shrink);
  marks.sideLinePx *= scale;
  marks.cornerWidthPx *= scale;
  marks.cornerHeightPx *= scale;
  return marks;
}

cv::Size proofSavedSize(cv::Size printCanvas, const RunSettings& settings) {
  const cv::Size saved = outputPageSize(printCanvas, settings);
  return cv::Size(proofLength(saved.width, settings.proof),
                  proofLength(saved.height, settings.proof));
}

bool encodeProof(const cv::Mat& canvas, cv::Size size, const std::string& outputPath,
                 const RunSettings& settings, std::vector<unsigned char>& bytes,
                 std::string& error) {
  cv::Mat page = canvas;
  if (canvas.size() != size) cv::resize(canvas, page, size, 0, 0, cv::INTER_AREA);
  JpegForm form;
  form.quality = kProofQuality;
  form.dpi = proofLength(settings.outputDpi, settings.proof);
  // Colour at half resolution would blur a small page's fine colour detail.
  form.fullChroma = true;
  form.srgbProfile = settings.colorManaged;
  return encodeSavedPage(page, outputPath, form, bytes, error);
}

}  // namespace montaja
