#include "compose/imaging/element_image_loader.h"

namespace montaja {

// Not built yet: no picture loads.
cv::Mat loadElementImage(const std::string&, const Json::Value&, const Json::Value&) {
  return cv::Mat();
}

}  // namespace montaja
