/*
 * Converts job colour integers to canvas byte scalars and fills images with them.
 */
#include "compose/render/fill_color_image.h"

namespace montaja {

cv::Scalar colorBytes(int color) {
  // Example: 0x336699 gives blue 0x99, green 0x66, red 0x33.
  return cv::Scalar(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

int fillColorImage(cv::Mat& image, int color) {
  image.setTo(colorBytes(color));
  return 0;
}

}  // namespace montaja
