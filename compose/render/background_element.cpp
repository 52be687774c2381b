#include "compose/render/background_element.h"

namespace montaja {

// Not built yet: draws nothing.
int drawBackgroundElement(cv::Mat&, Json::Value, const ElementSite&) { return 0; }

}  // namespace montaja
