#pragma once
// Findings about the page's file name: no image format by its name, a
// folder that does not exist, is no folder, or cannot be written to.

#include <string>
#include <vector>

#include "compose/check/finding.h"

namespace montaja {

void checkPageOutput(const std::string& outputPath, Findings& findings);

}  // namespace montaja
