/*
 * Checks job-file sizes before allocating the renderers' working images, allocates them, resizes
 * pictures into them and reduces pictures to three channels. Both the size check and the stretch
 * pass through createWorkingImage.
 */
#include "compose/render/image_stretch.h"

#include <opencv2/imgproc.hpp>

#include "compose/base/log_line.h"
#include "compose/imaging/resize_bicubic.h"

namespace montaja {

bool fitsWorkingImage(long long width, long long height) {
  // Dividing instead of multiplying keeps width * height from overflowing; with height 2^14, width
  // may reach 2^14.
  return width >= 1 && height >= 1 && width <= kMaxWorkingPixels / height;
}

bool createWorkingImage(cv::Mat& image, long long width, long long height, int type,
                        std::string& why, const KeptImages* kept) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || height < 1) {
    why = "size " + size + " is empty";
    return false;
  }
  if (width > kMaxWorkingPixels / height) {
    why = "size " + size + " is too large";
    return false;
  }
  try {
    // A row to spare: the photo window's vector scan reads four bytes at
    // every pixel.
    createImage(image, static_cast<int>(height) + 1, static_cast<int>(width), type, kept);
    // The view drops the spare row but keeps its memory, so the vector scan can read past the last
    // pixel.
    image = image.rowRange(0, static_cast<int>(height));
  } catch (const cv::Exception& e) {
    retryShortageInTurn(e);
    why = "not enough memory for " + size;
    return false;
  }
  return true;
}

bool stretchPicture(const cv::Mat& picture, long long width, long long height, cv::Mat& stretched,
                    std::string& why, const KeptImages* kept) {
  if (!createWorkingImage(stretched, width, height, picture.type(), why, kept)) return false;
  resizeBicubic(picture, stretched);
  return true;
}

cv::Mat threeChannels(const cv::Mat& picture) {
  cv::Mat converted;
  switch (picture.channels()) {
    case 1:
      cv::cvtColor(picture, converted, cv::COLOR_GRAY2BGR);
      return converted;
    case 4:
      cv::cvtColor(picture, converted, cv::COLOR_BGRA2BGR);
      return converted;
    default:
      // Three-channel pictures come back as a header sharing the input's pixels.
      return picture;
  }
}

}  // namespace montaja
