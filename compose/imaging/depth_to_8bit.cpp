/*
 * Scales every sample by 1/255 into a saturated 8-bit copy.
 */
#include "compose/imaging/depth_to_8bit.h"

namespace montaja {

cv::Mat depthTo8Bit(const cv::Mat& image) {
  cv::Mat result;
  image.convertTo(result, CV_8U, 0.00392156862745098, 0);
  return result;
}

}  // namespace montaja
