#include "compose/render/image_element.h"

#include <cmath>
#include <string>
#include <utility>

#include "compose/intake/job_values.h"
#include "compose/load/element_image_loader.h"
#include "compose/render/image_quarter_turns.h"
#include "compose/render/image_solid_frame.h"
#include "compose/render/image_stretch.h"
#include "compose/render/image_window_blend.h"
#include "compose/render/sampling.h"

namespace montaja {

namespace {

struct ImageElementParams {
  Json::Value source, opacity;  // handed to the loader as they are
  double r = 0;
  int quarterTurns = 0;
  PageRect box{};
  bool framed = false;
  SolidFrame frame{};
  bool window = false;
  PageRect mask{};
  bool shape = false, overlay = false;
  Json::Value shapeSource, overlaySource;
};

PageRect readRect(JobObject& rect) {
  return {rect.rounded("x"), rect.rounded("y"), rect.rounded("w"), rect.rounded("h")};
}

// The band's own opacity: the element's "alpha" when given and below 1.
double frameOpacity(JobObject& image) {
  if (!image.hasValue("alpha")) return 1;
  const double alpha = image.number("alpha");
  return alpha < 1 ? alpha : 1;
}

ImageElementParams readImageParams(JobObject& image) {
  ImageElementParams p;
  p.source = image.source("src");
  p.opacity = image.opacity("alpha");
  p.r = image.number("r");
  p.quarterTurns = image.rounded("img_r");
  p.box = readRect(image);
  if (image.has("rBorder")) {
    JobObject rBorder = image.object("rBorder");
    // jsoncpp's ordering of values: an integer band must be above 0, while a
    // real one always passes (and is truncated, so 0.0 crops without a band).
    p.framed = Json::Value(0) < rBorder.member("px");
    if (p.framed) {
      p.frame = {rBorder.integer("px"), rBorder.integer("color"), frameOpacity(image)};
      image.object("mask");  // the frame reads its window, creating a missing one as empty
    }
  }
  p.window = image.has("mask");
  if (p.window) {
    JobObject mask = image.object("mask");
    p.mask = readRect(mask);
    p.shape = mask.has("src");
    if (p.shape) p.shapeSource = mask.source("src");
  }
  p.overlay = image.has("border");
  if (p.overlay) p.overlaySource = image.object("border").source("src");
  return p;
}

enum class Outcome { kReady, kFailed, kRefused };

Outcome refused(std::string& why, const std::string& what) {
  why = what + why;
  return Outcome::kRefused;
}

// Unturned into a box that can be had, the photo is stretched as it is decoded.
FittedPicture loadPhoto(const ElementSite& site, const ImageElementParams& p) {
  if (p.quarterTurns <= 0 && fitsWorkingImage(p.box.w, p.box.h)) {
    return loadElementImageFitted(site.baseDirectory, p.source, p.opacity,
                                  cv::Size(p.box.w, p.box.h), site.pictures);
  }
  return {loadElementImage(site.baseDirectory, p.source, p.opacity, site.pictures), false};
}

// The loaded photo turned, stretched to its box and, with a solid frame,
// replaced by the framed window.
Outcome preparePhoto(const ElementSite& site, const ImageElementParams& p,
                     const FittedPicture& loaded, PhotoWindowLayers& layers, std::string& why) {
  cv::Mat photo = loaded.picture;
  if (photo.empty()) return Outcome::kFailed;
  if (!std::isfinite(angleRadians(p.r))) {  // r beyond about 5.7e306 degrees
    why = "angle r is too large to turn by";
    return Outcome::kRefused;
  }
  if (loaded.fitted) {
    layers.photo = photo;
  } else {
    if (photo.channels() == 1) photo = threeChannels(photo);  // grey photos are drawn as colour
    photo = turnQuarters(photo, p.quarterTurns);
    if (!stretchPicture(photo, p.box.w, p.box.h, layers.photo, why, site.pictures.kept)) {
      return refused(why, "photo box ");
    }
  }
  layers.box = p.box;
  layers.window = p.mask;
  layers.r = p.r;
  if (!p.framed) return Outcome::kReady;
  cv::Mat framed;
  if (!cutSolidFrame(layers.photo, p.box, p.r, p.frame, layers.window, framed, why)) {
    return Outcome::kRefused;
  }
  layers.photo = framed;
  layers.box = layers.window;
  return Outcome::kReady;
}

// The shape and overlay pictures stretched to the window. A shape without
// alpha only makes the window opaque, so it is not stretched.
Outcome prepareWindow(const ElementSite& site, const ImageElementParams& p,
                      PhotoWindowLayers& layers, std::string& why) {
  cv::Mat shape, overlay;
  const std::string& base = site.baseDirectory;
  if (p.shape &&
      (shape = loadElementImage(base, p.shapeSource, Json::Value(1), site.pictures)).empty()) {
    return Outcome::kFailed;
  }
  if (p.overlay &&
      (overlay = loadElementImage(base, p.overlaySource, p.opacity, site.pictures)).empty()) {
    return Outcome::kFailed;
  }
  if (shape.empty() && overlay.empty()) return Outcome::kReady;
  const PageRect& win = layers.window;
  layers.opaqueWindow = !shape.empty() && shape.channels() != 4;
  if (win.w < 1 || win.h < 1) {
    why = "mask window " + std::to_string(win.w) + " x " + std::to_string(win.h) + " is empty";
    return Outcome::kRefused;
  }
  if (!shape.empty() && !layers.opaqueWindow &&
      !stretchPicture(shape, win.w, win.h, layers.shape, why, site.pictures.kept)) {
    return refused(why, "shape picture ");
  }
  if (overlay.empty()) return Outcome::kReady;
  // An overlay without alpha is drawn opaque; grey ones as colour.
  if (overlay.channels() == 1) overlay = threeChannels(overlay);
  if (!stretchPicture(overlay, win.w, win.h, layers.overlay, why, site.pictures.kept)) {
    return refused(why, "overlay picture ");
  }
  return Outcome::kReady;
}

// Everything after the photo is loaded: the window's pictures, and the step
// that blends them.
DrawStep finishImage(const ElementSite& site, const ImageElementParams& params,
                     const FittedPicture& loaded) {
  PhotoWindowLayers layers;
  std::string why;
  Outcome outcome = preparePhoto(site, params, loaded, layers, why);
  // Without a window (a "border" alone included) the photo is prepared but not drawn.
  if (outcome == Outcome::kReady && !params.window) return finishedStep(0);
  if (outcome == Outcome::kReady) outcome = prepareWindow(site, params, layers, why);
  if (outcome == Outcome::kFailed) return finishedStep(-1);
  if (outcome == Outcome::kRefused) {
    reportElementProblem(site, "image", why);
    return finishedStep(0);
  }
  return [layers](cv::Mat& canvas) {
    blendPhotoWindow(canvas, layers);
    return 0;
  };
}

// An upright photo without opacity seen through its whole box is the
// stretched photo copied into the box but its last row and column.
bool copiedIntoItsBox(const ImageElementParams& p) {
  const PageRect& b = p.box;
  return p.r == 0 && p.quarterTurns <= 0 && !p.framed && p.window && !p.shape && !p.overlay &&
         p.opacity.isNull() && p.mask.x == b.x && p.mask.y == b.y && p.mask.w == b.w &&
         p.mask.h == b.h;
}

// Such a photo is loaded in its turn, stretched while decoded straight into
// the page, whose last row and column of the box are put back: no box-sized
// working image is made. Where its box leaves the page, or the picture
// cannot be stretched while decoded, it is drawn as any photo.
int drawIntoItsBox(cv::Mat& canvas, const ImageElementParams& p, const ElementSite& site) {
  const PageRect& b = p.box;
  if (b.x < 0 || b.y < 0 || b.w < 1 || b.h < 1 || b.x + b.w > canvas.cols ||
      b.y + b.h > canvas.rows) {
    return finishImage(site, p, loadPhoto(site, p))(canvas);
  }
  cv::Mat covered = canvas(cv::Rect(static_cast<int>(b.x), static_cast<int>(b.y),
                                    static_cast<int>(b.w), static_cast<int>(b.h)));
  const cv::Mat lastRow = covered.row(covered.rows - 1).clone();
  const cv::Mat lastColumn = covered.col(covered.cols - 1).clone();
  const FittedPicture loaded =
      loadElementImageInto(site.baseDirectory, p.source, p.opacity, covered, site.pictures);
  if (!loaded.fitted) return finishImage(site, p, loaded)(canvas);
  lastRow.copyTo(covered.row(covered.rows - 1));
  lastColumn.copyTo(covered.col(covered.cols - 1));
  return 0;
}

}  // namespace

DrawStep prepareImageElement(Json::Value element, const ElementSite& site) {
  JobObject item(element, site.path);
  JobObject image = item.object("image");
  if (image.hidden()) return finishedStep(0);
  if (image.text("src").empty()) return finishedStep(-1);
  const ImageElementParams params = readImageParams(image);
  if (copiedIntoItsBox(params)) {
    return [params, site](cv::Mat& canvas) { return drawIntoItsBox(canvas, params, site); };
  }
  return finishImage(site, params, loadPhoto(site, params));
}

int drawImageElement(cv::Mat& canvas, Json::Value element, const ElementSite& site) {
  return prepareImageElement(std::move(element), site)(canvas);
}

}  // namespace montaja
