#pragma once
// Bakes an element's opacity into the alpha channel of its picture.

#include <opencv2/core.hpp>

namespace montaja {

// A new 4-channel 8-bit image: blue, green and red as in `image`, and each
// alpha byte replaced by trunc(alpha * a), computed in double. An image
// without alpha (3 channels, or 1 channel, whose grey is repeated in blue,
// green and red) first gets alpha 255. `image` (8-bit, 1, 3 or 4 channels)
// is not changed. `a` is below 1; a value below 0 counts as 0.
cv::Mat applyOpacity(const cv::Mat& image, double a);

// What applyOpacity makes of each alpha byte: table[alpha].
void opacityTable(double a, unsigned char table[256]);

}  // namespace montaja
