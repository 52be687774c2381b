/*
 * Formats findings as compiler-style lines and counts those that fail the check; checkStatus turns
 * a count above 0 into kCheckFindings.
 */
#include "compose/check/finding.h"

#include <algorithm>

namespace montaja {

std::string findingLine(const Finding& finding) {
  const char* severity = finding.severity == Severity::kError ? "error" : "warning";
  return finding.where + ": " + severity + ": " + finding.what;
}

std::size_t errorCount(const Findings& findings, bool warningsAsErrors) {
  // When warnings are taken as errors, every finding counts.
  return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [&](const Finding& f) {
    return warningsAsErrors || f.severity == Severity::kError;
  }));
}

}  // namespace montaja
