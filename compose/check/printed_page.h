#pragma once
// The page as it prints: the inches its pixels cover, and a page too small
// to be a page (a size in millimetres written where pixels belong).

#include <json/value.h>

#include "compose/check/finding.h"
#include "compose/intake/run_settings.h"

namespace montaja {

// The smallest side, in millimetres, a page may print at without a warning.
constexpr double kLeastPageMillimetres = 50;

// The resolution the page prints at: the page is resized from WORK_DPI when
// it is resampled, else it declares OUTPUT_DPI.
int printDpi(const RunSettings& settings);

// The inches `pixels` of the page print at.
double printedInches(long long pixels, const RunSettings& settings);

// A warning when the job's page (desc_file's w and h, when valid: their
// own findings are checkElementGeometry's) prints under
// kLeastPageMillimetres on a side.
void checkPrintedPage(const Json::Value& root, const RunSettings& settings, Findings& findings);

}  // namespace montaja
