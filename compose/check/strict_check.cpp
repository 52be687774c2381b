/*
 * Runs the job check before composing, prints each finding to standard error, and lets the page be
 * composed only when checkStatus reports it clean.
 */
#include "compose/check/strict_check.h"

#include "compose/base/console_text.h"
#include "compose/base/log_line.h"

namespace montaja {
namespace {

std::string counted(std::size_t count, const char* what) {
  // An "s" is added for every count but one, so zero reads "0 errors".
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string refusalText(const Findings& findings, bool warningsAsErrors) {
  const std::size_t errors = errorCount(findings, false);
  // Every finding not counted as an error is a warning. For example, 2 errors and 1 warning with
  // warningsAsErrors give "2 errors and 1 warning taken as errors under --strict, ...".
  const std::size_t warnings = findings.size() - errors;
  std::string count = counted(errors, "error");
  if (warningsAsErrors && warnings > 0) {
    count += " and " + counted(warnings, "warning") + " taken as errors";
  }
  return count + " under --strict, so nothing was composed; fix the job as the lines above say";
}

bool passesStrictCheck(const std::string& jobPath, const std::string& outputPath,
                       const RunSettings& settings, bool warningsAsErrors) {
  const CheckResult result = checkJob(jobPath, outputPath, settings);
  // Findings are printed before the decision, so warnings appear even when the page is composed.
  for (const Finding& finding : result.findings) errorText(findingLine(finding) + "\n");
  if (checkStatus(result, warningsAsErrors) == kCheckClean) return true;
  errorText("montaja: " + consoleName(jobPath) + ": " +
            refusalText(result.findings, warningsAsErrors) + "\n");
  return false;
}

}  // namespace montaja
