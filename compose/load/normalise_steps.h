#pragma once
// The loader's steps after a picture is decoded, each with the console lines
// it writes (log_line.h): a grey picture's channels, the colour profile
// honoured, the samples reduced to 8 bits, the opacity baked into alpha and
// the turn by its EXIF orientation. A profile that cannot be honoured is
// noted on standard error with the picture's path, and its colours are
// taken as sRGB.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>

#include "compose/colour/embedded_profile.h"
#include "compose/decode/exif_orientation.h"
#include "compose/load/picture_file.h"

namespace montaja {

// Writes the failed load's line; an empty image.
cv::Mat loadFailed();

// Whether the element's "alpha" (null when absent) asks for translucency,
// and the lines that say it was applied.
bool translucent(const Json::Value& opacity);
void logOpacity(const Json::Value& opacity);

// The EXIF orientation the picture is turned by, or 0 for none; and the
// lines that say it was.
int turnOf(ExifStatus status, const ExifFields& exif);
void logOrientation(int orientation);

// The note's text for a profile that is not honoured, for `why`.
std::string ignoredProfile(const std::string& why);

// The profile to convert the picture from when the run is colour-managed;
// none otherwise. One that cannot be read, or is made for another colour
// model than the file stores, is noted and ignored before any decode, so
// the picture's pixels are those of a run without colour management.
EmbeddedProfile profileToHonour(const std::string& path, const Picture& picture);

// `image` converted from `profile` to sRGB; left as it is, with a note,
// when the profile cannot convert it.
void toSrgb(const std::string& path, const EmbeddedProfile& profile, cv::Mat& image);

// A picture of one channel (decoded as stored): decoded again in colour
// when the platform decoder holds it at 8 bits per pixel, kept grey when
// deeper (a grey PNG); writes the line that says which. False when the
// decode in colour fails, with no line written.
bool colourOrGrey(const Picture& picture, cv::Mat& image);

// The decoded picture's last steps, in order, with their lines: converted
// from `profile` unless `converted` already, reduced to 8 bits, given the
// opacity, turned by `orientation` (turnOf).
cv::Mat finished(const std::string& path, const EmbeddedProfile& profile, bool converted,
                 const Json::Value& opacity, int orientation, cv::Mat image);

}  // namespace montaja
