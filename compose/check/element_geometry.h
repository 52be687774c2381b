#pragma once
// Findings about what the elements would draw on a page of the job's size:
// nothing (no kind, no "mask", no words, an empty box or window, a box
// wholly off the page) or only part (a box or window reaching past the
// page). Values of the wrong type are left to checkKeysAndValues.

#include <json/value.h>

#include <string>
#include <vector>

namespace montaja {

void checkElementGeometry(const Json::Value& root, std::vector<std::string>& findings);

}  // namespace montaja
