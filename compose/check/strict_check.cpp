#include "compose/check/strict_check.h"

#include <cstdio>

#include "compose/base/log_line.h"

namespace montaja {
namespace {

std::string counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string refusalText(const Findings& findings, bool warningsAsErrors) {
  const std::size_t errors = errorCount(findings, false);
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
  for (const Finding& finding : result.findings) {
    std::fprintf(stderr, "%s\n", printable(findingLine(finding)).c_str());
  }
  if (checkStatus(result, warningsAsErrors) == kCheckClean) return true;
  std::fprintf(stderr, "montaja: %s\n",
               printable(jobPath + ": " + refusalText(result.findings, warningsAsErrors)).c_str());
  return false;
}

}  // namespace montaja
