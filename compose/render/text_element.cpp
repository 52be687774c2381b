#include "compose/render/text_element.h"

namespace montaja {

// Not built yet: draws nothing.
int drawTextElement(cv::Mat&, Json::Value, const ElementSite&) { return 0; }

}  // namespace montaja
