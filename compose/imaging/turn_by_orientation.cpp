/*
 * Maps EXIF orientation values to OpenCV flips and transposes, and returns an image apart from the
 * input in every case.
 */
#include "compose/imaging/turn_by_orientation.h"

namespace montaja {

cv::Mat turnByOrientation(const cv::Mat& picture, int orientation) {
  cv::Mat turned;
  switch (orientation) {
    case 2:
      // Flip code 1 mirrors left to right, 0 mirrors top to bottom, and -1 does both, which is a
      // half turn.
      cv::flip(picture, turned, 1);
      break;
    case 3:
      cv::flip(picture, turned, -1);
      break;
    case 4:
      cv::flip(picture, turned, 0);
      break;
    case 5:
      cv::transpose(picture, turned);
      break;
    case 6:
      cv::transpose(picture, turned);
      cv::flip(turned, turned, 1);
      break;
    case 7:
      cv::transpose(picture, turned);
      cv::flip(turned, turned, -1);
      break;
    case 8:
      cv::transpose(picture, turned);
      cv::flip(turned, turned, 0);
      break;
    default:
      // The clone keeps this case, too, from sharing the input's pixels.
      turned = picture.clone();
      break;
  }
  return turned;
}

}  // namespace montaja
