/*
 * Converts page pixels to printed inches at the resolution the page prints at. It warns when the
 * job's page would print under kLeastPageMillimetres on a side, the size a page given in
 * millimetres where pixels belong would have.
 */
#include "compose/check/printed_page.h"

#include <cstdio>

#include "compose/intake/job_values.h"
#include "compose/page/compose_page.h"

namespace montaja {

int printDpi(const RunSettings& settings) {
  // A resampleOutput of 1 means the page prints at the working resolution; any other value uses
  // the output resolution.
  return settings.resampleOutput == 1 ? settings.workDpi : settings.outputDpi;
}

double printedInches(long long pixels, const RunSettings& settings) {
  return static_cast<double>(pixels) / printDpi(settings);
}

void checkPrintedPage(const Json::Value& root, const RunSettings& settings, Findings& findings) {
  if (!root["desc_file"].isObject()) return;
  // Only a copy of desc_file is handed to JobObject, so the const root is left as it is.
  Json::Value copy = root["desc_file"];
  int w = 0, h = 0;
  try {
    JobObject desc(copy, "desc_file");
    w = desc.rounded("w");
    h = desc.rounded("h");
  } catch (const JobValueError&) {
    return;
  }
  // Sizes out of range are also left to other findings.
  if (w < 1 || h < 1 || w > kMaxPageSide || h > kMaxPageSide) return;
  // For example, w 210 and h 297 at 300 dpi print at 17.8 x 25.1 mm, under 50, so the warning
  // suggests 2480 x 3508 pixels (210/25.4*300+0.5 truncated).
  const double wide = printedInches(w, settings) * 25.4, high = printedInches(h, settings) * 25.4;
  if (wide >= kLeastPageMillimetres && high >= kLeastPageMillimetres) return;
  const int dpi = printDpi(settings);
  char size[96];
  std::snprintf(size, sizeof size, "%.1f x %.1f mm", wide, high);
  findings.push_back(warningFinding(
      "desc_file", "the " + std::to_string(w) + " x " + std::to_string(h) + " page prints at " +
                       size + " at " + std::to_string(dpi) +
                       " dpi; w and h are page pixels, not millimetres: at " +
                       std::to_string(dpi) + " dpi, 210 x 297 mm is " +
                       std::to_string(static_cast<long long>(210 / 25.4 * dpi + 0.5)) + " x " +
                       std::to_string(static_cast<long long>(297 / 25.4 * dpi + 0.5)) +
                       " pixels"));
}

}  // namespace montaja
