/*
 * Converts the picture to 4-channel BGRA, adding full alpha where it had none. It then scales each
 * alpha byte by the opacity through a 256-entry table built once per call.
 */
#include "compose/imaging/apply_opacity.h"

#include <opencv2/imgproc.hpp>

namespace montaja {

void opacityTable(double a, unsigned char table[256]) {
  // The negated test sends NaN to 0 as well as negative values.
  if (!(a > 0.0)) a = 0.0;
  // Truncates toward zero: with a = 0.5, alpha 255 maps to 127.
  for (int alpha = 0; alpha < 256; ++alpha) table[alpha] = static_cast<uchar>(alpha * a);
}

cv::Mat applyOpacity(const cv::Mat& image, double a) {
  cv::Mat result;
  switch (image.channels()) {
    case 4:
      result = image.clone();
      break;
    case 3:
      cv::cvtColor(image, result, cv::COLOR_BGR2BGRA);
      break;
    default:
      cv::cvtColor(image, result, cv::COLOR_GRAY2BGRA);
      break;
  }
  // Every alpha byte maps through the same product: work it out once per value.
  uchar scaled[256];
  opacityTable(a, scaled);
  for (int y = 0; y < result.rows; ++y) {
    cv::Vec4b* row = result.ptr<cv::Vec4b>(y);
    for (int x = 0; x < result.cols; ++x) row[x][3] = scaled[row[x][3]];
  }
  return result;
}

}  // namespace montaja
