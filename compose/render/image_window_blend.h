#pragma once
// The photo renderer's pixel loop: the stretched photo, turned about its
// box's top-left corner, seen through a mask window turned by the same angle
// about its own top-left corner, optionally shaped by a picture's alpha and
// dressed with an overlay picture blended into the same pixels.

#include <opencv2/core.hpp>

namespace montaja {

// A page rectangle. 64-bit, so that sizes taken from the job file (and the
// framed window grown from them) cannot overflow in the geometry.
struct PageRect {
  long long x, y, w, h;
};

// The integer bounding box of a rectangle turned about its top-left corner
// (c, s: cosine and sine of the angle): each corner coordinate truncated
// toward zero, width and height without + 1.
struct TurnedBounds {
  long long minX, minY, width, height;
};
TurnedBounds turnedBounds(const PageRect& rect, double c, double s);

struct PhotoWindowLayers {
  cv::Mat photo;              // 3 or 4 channels, box.w x box.h
  PageRect box;               // the photo box on the page
  PageRect window;            // the mask window on the page
  cv::Mat shape;              // empty, or 4 channels, window.w x window.h: alpha shapes the window
  bool opaqueWindow = false;  // a shape without alpha: the photo is opaque inside the window
  cv::Mat overlay;            // empty, or 3 or 4 channels (3: opaque), drawn over the photo
  double r = 0;               // degrees, clockwise on the page
};

// Blends the layers into a CV_8UC3 canvas. Pixels off the canvas, outside
// the window or without a full sampling cell in the photo or the window are
// left alone; nothing is drawn where the window's bounding box is empty.
void blendPhotoWindow(cv::Mat& canvas, const PhotoWindowLayers& layers);

}  // namespace montaja
