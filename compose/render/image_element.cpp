#include "compose/render/image_element.h"

namespace montaja {

// Not built yet: draws nothing.
int drawImageElement(cv::Mat&, Json::Value, const ElementSite&) { return 0; }

}  // namespace montaja
