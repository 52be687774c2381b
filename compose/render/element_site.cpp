#include "compose/render/element_site.h"

#include <cstdio>

namespace montaja {

void reportElementProblem(const ElementSite& site, const char* kind, const std::string& why) {
  std::fprintf(stderr, "montaja: %s.%s: %s; nothing drawn\n", site.path.c_str(), kind,
               why.c_str());
}

}  // namespace montaja
