#pragma once
// montaja --check: reads a job, and its pictures' headers, as a composition
// would, composes nothing and writes nothing, and says in one English line
// per finding what would go wrong or be left out of the page: unknown keys,
// values of the wrong type or range, elements that draw nothing or only
// partly, pictures that would not load or would print stretched or soft,
// an output that cannot be saved. Every line starts with the key path the
// composer's own lines use (desc_file.elements[2].image.x), or with the
// job's or the output's file name, then the finding's severity, and ends
// with what to do.

#include <string>

#include "compose/check/finding.h"
#include "compose/intake/run_settings.h"

namespace montaja {

// Exit statuses of a check.
enum CheckStatus : int {
  kCheckClean = 0,        // no error (warnings may be printed)
  kCheckFindings = 1,     // one error or more
  kCheckUnreadable = -1,  // the job file cannot be read or is not JSON (one error)
};

struct CheckResult {
  bool readable = true;  // false: the job cannot be read or is not JSON
  Findings findings;
};

// Checks the job at `jobPath` with the run's `settings` (the colour
// switch's default, the resolutions and the resample switch), and
// `outputPath` as the page's file name unless it is empty. Memory running
// out throws std::bad_alloc (or the image library's out-of-memory error): no
// finding is sure then.
CheckResult checkJob(const std::string& jobPath, const std::string& outputPath,
                     const RunSettings& settings);

// The check's exit status: warnings count as errors when `warningsAsErrors`.
int checkStatus(const CheckResult& result, bool warningsAsErrors);

}  // namespace montaja
