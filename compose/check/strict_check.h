#pragma once
// --strict: the check a page must pass before it is composed. Its findings
// go to standard error, each as --check prints it on standard output, so a
// page log holds them; warnings alone let the page be composed.

#include <string>

#include "compose/check/check_job.h"

namespace montaja {

// Checks the job as --check would with the same output and settings and
// prints its findings. When any is an error (or any at all, with
// `warningsAsErrors`), prints a last line "montaja: JOB: ..." saying how
// many and that nothing was composed, and returns false: the run then ends
// with kStatusRefusedByCheck.
bool passesStrictCheck(const std::string& jobPath, const std::string& outputPath,
                       const RunSettings& settings, bool warningsAsErrors);

// The last line's text after "montaja: JOB: ".
std::string refusalText(const Findings& findings, bool warningsAsErrors);

}  // namespace montaja
