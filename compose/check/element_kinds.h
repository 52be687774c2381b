#pragma once
// The kinds of one page element, for the checks that look at each of them.

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include <json/json.h>

#include "compose/intake/job_values.h"

namespace montaja {

// Calls visit(index, kind) for each kind the element holds, in the order
// montaja draws them (0 background, 1 image, 2 text, 3 decoration), but for
// a hidden one ("see": 0) and one that is no object (checkKeysAndValues'
// finding). Returns whether the element holds any kind at all.
bool forEachKind(const Json::Value& element, const std::string& path,
                 const std::function<void(std::size_t, JobObject&)>& visit);

template <typename Context>
using KindCheck = void (*)(JobObject&, const Context&);

// forEachKind with one check for each kind, in that order.
template <typename Context>
bool checkKinds(const Json::Value& element, const std::string& path,
                const std::array<KindCheck<Context>, 4>& checks, const Context& context) {
  return forEachKind(element, path,
                     [&](std::size_t index, JobObject& kind) { checks[index](kind, context); });
}

}  // namespace montaja
