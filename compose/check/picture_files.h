#pragma once
// Findings about the pictures a composition would load: a missing or empty
// "src" where one is needed, a name starting with a separator (read from the
// job's folder all the same), and every picture the composer's own gate
// (openPicture) refuses: missing, not a regular file, empty, another format,
// over the limits, a HEIC or AVIF without colour management. Pixels are not
// decoded.

#include <json/value.h>

#include <string>
#include <vector>

#include "compose/check/finding.h"

#include "compose/intake/run_settings.h"

namespace montaja {

// `jobDirectory` is the job file's folder without its final separator;
// `settings` holds the job's colour switch (readRootValues).
void checkPictureFiles(const Json::Value& root, const std::string& jobDirectory,
                       const RunSettings& settings, Findings& findings);

}  // namespace montaja
