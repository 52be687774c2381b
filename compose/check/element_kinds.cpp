#include "compose/check/element_kinds.h"

namespace montaja {

bool forEachKind(const Json::Value& element, const std::string& path,
                 const std::function<void(std::size_t, JobObject&)>& visit) {
  static const char* const kKinds[] = {"background", "image", "text", "decoration"};
  Json::Value copy = element;
  JobObject item(copy, path);
  bool any = false;
  for (std::size_t index = 0; index < 4; ++index) {
    if (!item.has(kKinds[index])) continue;
    any = true;
    // A wrongly typed value is checkKeysAndValues' finding; the rest of the
    // element is then not looked at.
    try {
      JobObject kind = item.object(kKinds[index]);
      if (!kind.hidden()) visit(index, kind);
    } catch (const JobValueError&) {
    }
  }
  return any;
}

}  // namespace montaja
