#include "compose/render/background_element.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>

#include "compose/imaging/resize_bicubic.h"
#include "compose/intake/job_values.h"
#include "compose/load/element_image_loader.h"
#include "compose/render/fill_color_image.h"
#include "compose/render/image_stretch.h"

namespace montaja {

namespace {

struct BackgroundParams {
  cv::Rect rect;
  bool colored = false;
  int color = 0;
  bool picture = false;
  Json::Value source, opacity;  // handed to the loader as they are
  bool window = false;
  cv::Rect mask;
  // A failed picture leaves the page as it was only when it ends the
  // element; with a later kind to draw, the element goes on.
  bool endsElement = false;
};

cv::Rect readRect(JobObject& rect) {
  return {rect.rounded("x"), rect.rounded("y"), rect.rounded("w"), rect.rounded("h")};
}

BackgroundParams readBackgroundParams(JobObject& background) {
  BackgroundParams p;
  p.rect = readRect(background);
  p.colored = background.has("color");
  if (p.colored) p.color = background.integer("color");
  p.picture = background.has("src") && background.source("src") != Json::Value("");
  if (p.picture) {
    p.source = background.source("src");
    p.opacity = background.opacity("alpha");
  }
  p.window = background.has("mask");
  if (p.window) {
    JobObject mask = background.object("mask");
    p.mask = readRect(mask);
  }
  return p;
}

std::string sizeText(const cv::Rect& rect) {
  return std::to_string(rect.width) + " x " + std::to_string(rect.height);
}

// The page pixels the background covers: its rectangle, cut to the window
// and to the canvas (64-bit, since job rectangles may reach past INT_MAX).
cv::Rect pasteArea(const BackgroundParams& p, const cv::Mat& canvas) {
  long long left = std::max(0, p.rect.x), top = std::max(0, p.rect.y);
  long long right = std::min<long long>(canvas.cols, 0LL + p.rect.x + p.rect.width);
  long long bottom = std::min<long long>(canvas.rows, 0LL + p.rect.y + p.rect.height);
  if (p.window) {
    left = std::max<long long>(left, p.mask.x);
    top = std::max<long long>(top, p.mask.y);
    right = std::min(right, 0LL + p.mask.x + p.mask.width);
    bottom = std::min(bottom, 0LL + p.mask.y + p.mask.height);
  }
  if (right <= left || bottom <= top) return cv::Rect();
  return cv::Rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top));
}

// Checks the sizes; returns false with `why` set when nothing can be pasted.
bool drawable(const BackgroundParams& p, std::string& why) {
  if (p.rect.width < 1 || p.rect.height < 1) {
    why = "background size " + sizeText(p.rect) + " is empty";
  } else if (p.window && (p.mask.width < 1 || p.mask.height < 1)) {
    why = "mask window " + sizeText(p.mask) + " is empty";
  }
  return why.empty();
}

// Whether the whole picture shows, stretched straight into the page.
bool showsWhole(const BackgroundParams& p, const cv::Mat& canvas) {
  std::string why;
  return drawable(p, why) && pasteArea(p, canvas) == p.rect;
}

// The picture is loaded when drawn: stretched straight into the page, it
// needs no working image of its own, and, where it can be stretched as it
// is decoded, the page is the only copy of it.
int drawBackground(cv::Mat& canvas, const BackgroundParams& p, const ElementSite& site) {
  cv::Mat picture;
  if (p.picture && p.endsElement && showsWhole(p, canvas)) {
    cv::Mat covered = canvas(p.rect);
    const FittedPicture loaded =
        loadElementImageInto(site.baseDirectory, p.source, p.opacity, covered, site.pictures);
    if (loaded.picture.empty()) return -1;
    if (loaded.fitted) return 0;
    picture = loaded.picture;
  } else if (p.picture) {
    picture = loadElementImage(site.baseDirectory, p.source, p.opacity, site.pictures);
    if (picture.empty()) return -1;
  } else if (!p.colored) {
    return 0;  // neither colour nor picture: nothing to paint
  }
  std::string why;
  if (!drawable(p, why)) {
    reportElementProblem(site, "background", why);
    return 0;
  }
  const cv::Rect area = pasteArea(p, canvas);
  if (area.empty()) return 0;
  if (!p.picture) {
    // A colour looks the same wherever it is cut, so only the covered
    // pixels are filled.
    cv::Mat covered = canvas(area);
    return fillColorImage(covered, p.color);
  }
  // The background is opaque: alpha (also the one "alpha" adds) is dropped.
  const cv::Mat colour = threeChannels(picture);
  picture.release();
  if (area == p.rect) {
    // All of it shows: stretched straight into the page, the same pixels
    // without a page-sized working image.
    cv::Mat covered = canvas(area);
    resizeBicubic(colour, covered);
    return 0;
  }
  cv::Mat stretched;
  if (!stretchPicture(colour, p.rect.width, p.rect.height, stretched, why, site.pictures.kept)) {
    reportElementProblem(site, "background", "picture " + why);
    return 0;
  }
  stretched(area - p.rect.tl()).copyTo(canvas(area));
  return 0;
}

}  // namespace

DrawStep prepareBackgroundElement(Json::Value element, const ElementSite& site) {
  JobObject item(element, site.path);
  JobObject background = item.object("background");
  if (background.hidden()) return finishedStep(0);
  BackgroundParams p = readBackgroundParams(background);
  p.endsElement = !item.has("image") && !item.has("text") && !item.has("decoration");
  return [p, site](cv::Mat& canvas) { return drawBackground(canvas, p, site); };
}

int drawBackgroundElement(cv::Mat& canvas, Json::Value element, const ElementSite& site) {
  return prepareBackgroundElement(std::move(element), site)(canvas);
}

}  // namespace montaja
