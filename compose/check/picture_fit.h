#pragma once
// Findings about how a photo fills its box, read from its header alone:
// stretched out of its upright aspect (photos are stretched to their box),
// or enlarged until it prints below 150 pixels an inch. Both may be meant,
// so both are warnings.

#include <string>

#include "compose/check/finding.h"
#include "compose/check/printed_page.h"
#include "compose/load/picture_file.h"

namespace montaja {

// The fewest pixels an inch a photo may print at without a warning.
constexpr double kLeastPixelsPerInch = 150;

// `path`: the photo's key path; `boxW` x `boxH`: its box in page pixels
// (2 or more each); `quarterTurns`: the element's img_r as it is read.
void checkPictureFit(const std::string& path, const Picture& picture, int boxW, int boxH,
                     int quarterTurns, const RunSettings& settings, Findings& findings);

}  // namespace montaja
