/*
 * Warns when a photo, sized from its header and EXIF orientation alone, will be stretched out of
 * its aspect to fill its box or printed at too few pixels per inch. uprightSize gives the size the
 * photo has once turned. checkPictureFit compares the box's aspect with that size, then divides
 * the pixels by the box's printed inches, taken from printedInches.
 */
#include "compose/check/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "compose/decode/exif_orientation.h"
#include "compose/load/normalise_steps.h"

namespace montaja {
namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string sizeText(long long w, long long h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// The photo's size as it is stretched: turned by its EXIF orientation
// (5 to 8 swap its sides), then by img_r (every turn but a half one does).
std::pair<long long, long long> uprightSize(const Picture& picture, int quarterTurns) {
  ExifFields exif;
  const ExifStatus status = readExifOrientation(
      picture.file.data.get(), static_cast<std::uint32_t>(picture.file.size), exif);
  long long w = picture.header.width, h = picture.header.height;
  // EXIF orientations 5 to 8 turn the photo a quarter, so its width and height trade places.
  if (turnOf(status, exif) >= 5) std::swap(w, h);
  // Any positive count of turns other than 2 swaps the sides; 0 and 2 keep them.
  if (quarterTurns > 0 && quarterTurns != 2) std::swap(w, h);
  return {w, h};
}

}  // namespace

void checkPictureFit(const std::string& path, const Picture& picture, int boxW, int boxH,
                     int quarterTurns, const RunSettings& settings, Findings& findings) {
  // No finding without a known size, which also keeps the divisions below from dividing by zero.
  if (!picture.header.sizeKnown || picture.header.width < 1 || picture.header.height < 1) return;
  const auto [w, h] = uprightSize(picture, quarterTurns);
  const std::string photo = "the " + sizeText(w, h) + " photo (upright)";
  // How much more it is widened than heightened.
  const double stretch = (static_cast<double>(boxW) / w) / (static_cast<double>(boxH) / h);
  if (std::fabs(stretch - 1) > 0.01) {
    const long long keptH = std::llround(static_cast<double>(boxW) * h / w);
    findings.push_back(warningFinding(
        path, photo + " is stretched to its " + sizeText(boxW, boxH) + " box, " +
                  fixed(stretch, 2) +
                  " times as much across as down; to keep its aspect give the box \"h\": " +
                  std::to_string(keptH) + " for this \"w\", unless the stretch is meant"));
  }
  // The side with fewer pixels per inch decides. For example, a 1200 x 900 photo in a 1200 x 900
  // box at 300 dpi covers 4 x 3 inches, 300 pixels per inch each way, so there is no warning.
  const double perInch = std::min(w / printedInches(boxW, settings), h / printedInches(boxH, settings));
  if (perInch < kLeastPixelsPerInch) {
    findings.push_back(warningFinding(
        path, photo + " prints at " + fixed(std::floor(perInch), 0) + " pixels per inch in its " +
                  fixed(printedInches(boxW, settings), 2) + " x " +
                  fixed(printedInches(boxH, settings), 2) + " inch box, below " +
                  fixed(kLeastPixelsPerInch, 0) +
                  ", so it looks soft in print; give a larger photo or a smaller box"));
  }
}

}  // namespace montaja
