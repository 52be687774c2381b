#include "compose/render/decoration_element.h"

namespace montaja {

// Not built yet: draws nothing.
int drawDecorationElement(cv::Mat&, Json::Value, const ElementSite&) { return 0; }

}  // namespace montaja
