#pragma once
// Decodes one element picture named in the job file and normalises it for the
// renderers: 8 bits per channel; 3 channels (blue, green, red), 4 (with
// alpha) or, for some grey files, 1; the opacity baked into the alpha
// channel; turned upright by its EXIF orientation. Each step writes one
// console line; a failure writes its line and yields an empty image.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>

namespace montaja {

// baseDirectory ends with a separator; source holds the file name as text
// (UTF-8); opacity is the element's "alpha" (null when absent). The result
// belongs to the caller; nothing is kept between calls.
cv::Mat loadElementImage(const std::string& baseDirectory, const Json::Value& source,
                         const Json::Value& opacity);

}  // namespace montaja
