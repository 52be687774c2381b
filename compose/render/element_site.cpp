/*
 * Builds draw steps that only return a fixed result, and writes element problem lines through
 * errorText.
 */
#include "compose/render/element_site.h"

#include "compose/base/log_line.h"

namespace montaja {

DrawStep finishedStep(int result) {
  // The result is captured by value; the canvas is ignored.
  return [result](cv::Mat&) { return result; };
}

void reportElementProblem(const ElementSite& site, const char* kind, const std::string& why) {
  errorText("montaja: " + std::string(site.path.c_str()) + "." + kind + ": " + why.c_str() +
            "; nothing drawn\n");
}

}  // namespace montaja
