#pragma once
// Findings about the page's file name: no image format by its name, a
// folder that does not exist, is no folder, or cannot be written to.

#include <string>
#include <vector>

namespace montaja {

void checkPageOutput(const std::string& outputPath, std::vector<std::string>& findings);

}  // namespace montaja
