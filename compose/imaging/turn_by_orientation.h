#pragma once
// Turns a picture upright by its EXIF orientation value.

#include <opencv2/core.hpp>

namespace montaja {

// A new image: for 2, 3, 4 the same size (mirrored left to right, half turn,
// mirrored top to bottom); for 5 to 8 width and height swapped (transpose;
// quarter turn clockwise; transverse; quarter turn counter-clockwise). Any
// other value gives a copy.
cv::Mat turnByOrientation(const cv::Mat& picture, int orientation);

}  // namespace montaja
