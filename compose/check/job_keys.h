#pragma once
// Findings about the job's keys and values: keys montaja does not read (with
// the nearest known one), values of a type the composer refuses, values in
// range of the type but not of their meaning (an "alpha" of 90).

#include <json/value.h>

#include <string>
#include <vector>

#include "compose/check/finding.h"

namespace montaja {

void checkKeysAndValues(const Json::Value& root, Findings& findings);

// The known key nearest `key` by edit distance (a swap of two letters
// counts once), or a known synonym; empty when none is near.
std::string nearestKey(const std::string& key, const std::vector<std::string>& known);

}  // namespace montaja
