#pragma once
// Findings about what the elements would draw on a page of the job's size:
// nothing (no kind, no "mask", no words, an empty box or window, a box
// wholly off the page) or only part (a box or window reaching past the
// page). Values of the wrong type are left to checkKeysAndValues.

#include <json/value.h>

#include <string>
#include <vector>

#include "compose/check/finding.h"

namespace montaja {

void checkElementGeometry(const Json::Value& root, Findings& findings);

}  // namespace montaja
