/*
 * Cuts the part of a turned, stretched photo that shows through a mask window, shrunk by the frame
 * band, and surrounds it with solid colour at the frame's opacity. cutSolidFrame checks that the
 * band fits, finds the cut in the photo's turned axes, fills a new image, copies the cut into it
 * and widens the window to match. On refusal it sets why, returns false and leaves window
 * unchanged.
 */
#include "compose/render/image_solid_frame.h"

#include <cmath>

#include "compose/render/fill_color_image.h"
#include "compose/render/image_stretch.h"
#include "compose/render/sampling.h"

namespace montaja {

namespace {

std::string rectText(long long x, long long y, long long w, long long h) {
  return std::to_string(w) + " x " + std::to_string(h) + " at (" + std::to_string(x) + ", " +
         std::to_string(y) + ")";
}

}  // namespace

bool cutSolidFrame(const cv::Mat& photo, const PageRect& box, double r, const SolidFrame& frame,
                   PageRect& window, cv::Mat& framed, std::string& why) {
  // half is truncated: band 5 gives half 2.
  const long long band = frame.band, half = frame.band / 2;
  const long long cutW = window.w - band, cutH = window.h - band;
  // Band 10 on a 100-wide window leaves a 90-wide cut; a band as wide as the window, or negative,
  // is refused.
  if (cutW < 1 || cutH < 1 || band < 0) {
    why = "frame band " + std::to_string(band) + " does not fit the window " +
          rectText(window.x, window.y, window.w, window.h);
    return false;
  }
  // The window's corner seen from the photo box's corner in the photo's
  // turned frame, plus half the band.
  const double theta = angleRadians(r);
  const double c = std::cos(theta), s = std::sin(theta);
  const double x0 = box.x, y0 = box.y, mx = window.x, my = window.y;
  // Each corner is projected and truncated separately before subtracting. Example with r 0 and
  // band 10: box x 100, window x 120 gives left 5 + 20 = 25.
  const long long left = half - static_cast<long long>(x0 * c + y0 * s) +
                         static_cast<long long>(mx * c + my * s);
  const long long top = half - static_cast<long long>(y0 * c - x0 * s) +
                        static_cast<long long>(my * c - mx * s);
  // The cut must lie wholly inside the photo so the region taken from it below is valid.
  if (left < 0 || top < 0 || left + cutW > photo.cols || top + cutH > photo.rows) {
    why = "frame rectangle " + rectText(left, top, cutW, cutH) + " lies outside the photo";
    return false;
  }
  if (!createWorkingImage(framed, window.w + band, window.h + band, photo.type(), why)) {
    why = "frame image: " + why;
    return false;
  }
  cv::Scalar fill = colorBytes(frame.color);
  // The fourth byte carries the frame opacity, used only when the image has four channels.
  fill[3] = storeByte(frame.opacity * 255);
  framed.setTo(fill);
  const cv::Rect cut(static_cast<int>(left), static_cast<int>(top), static_cast<int>(cutW),
                     static_cast<int>(cutH));
  // The cut sits at offset band, leaving a band-wide strip of colour on every side.
  photo(cut).copyTo(framed(cv::Rect(static_cast<int>(band), static_cast<int>(band), cut.width,
                                    cut.height)));
  // The window becomes the framed image's place: half a band further left and up, a full band
  // larger.
  window = {window.x - half, window.y - half, window.w + band, window.h + band};
  return true;
}

}  // namespace montaja
