/*
 * Turns a photo by quarter turns using OpenCV flips and a transpose.
 */
#include "compose/render/image_quarter_turns.h"

namespace montaja {

cv::Mat turnQuarters(const cv::Mat& photo, int quarterTurns) {
  if (quarterTurns <= 0) return photo;
  cv::Mat turned;
  if (quarterTurns == 2) {
    cv::flip(photo, turned, -1);
    return turned;
  }
  // Transpose then horizontal flip turns clockwise; transpose then vertical flip turns
  // counter-clockwise; other counts keep the bare transpose.
  cv::transpose(photo, turned);
  if (quarterTurns == 1) cv::flip(turned, turned, 1);
  if (quarterTurns == 3) cv::flip(turned, turned, 0);
  return turned;
}

}  // namespace montaja
