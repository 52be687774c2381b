#pragma once
// One finding of a check: where (a key path, or the job's or the output's
// file name), how sure it is that the page would not show what the job
// says, and what is wrong and what to do. Printed as compilers print theirs,
// one line each: "WHERE: error: WHAT" or "WHERE: warning: WHAT".

#include <string>
#include <utility>
#include <vector>

namespace montaja {

enum class Severity {
  kError,    // the page would not show what the job says
  kWarning,  // the page may show what was meant (a full-bleed photo, say)
};

struct Finding {
  Severity severity;
  std::string where;
  std::string what;
};

using Findings = std::vector<Finding>;

inline Finding errorFinding(std::string where, std::string what) {
  return {Severity::kError, std::move(where), std::move(what)};
}

inline Finding warningFinding(std::string where, std::string what) {
  return {Severity::kWarning, std::move(where), std::move(what)};
}

std::string findingLine(const Finding& finding);

// How many findings count as errors: the warnings too when they are taken as
// errors (--warnings-as-errors).
std::size_t errorCount(const Findings& findings, bool warningsAsErrors);

}  // namespace montaja
