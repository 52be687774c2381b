#include "compose/render/decoration_element.h"

#include <utility>

#include "compose/intake/job_values.h"
#include "compose/load/element_image_loader.h"
#include "compose/render/blend_rotated.h"

namespace montaja {

// Unlike a text element, a decoration without "src" is skipped rather than
// failed, and the picture is loaded before the box is checked, so a missing
// file fails even when the box has no room.
DrawStep prepareDecorationElement(Json::Value element, const ElementSite& site) {
  JobObject item(element, site.path);
  JobObject decoration = item.object("decoration");
  if (decoration.hidden()) return finishedStep(0);
  if (decoration.text("src").empty()) return finishedStep(0);
  const cv::Mat picture = loadElementImage(site.baseDirectory, decoration.source("src"),
                                           decoration.opacity("alpha"), site.pictures);
  if (picture.empty()) return finishedStep(-1);
  const double r = decoration.number("r");
  const int x = decoration.rounded("x");
  const int y = decoration.rounded("y");
  const int w = decoration.rounded("w");
  const int h = decoration.rounded("h");
  if (w < 1 || h < 1) return finishedStep(0);
  return [=](cv::Mat& canvas) {
    const std::string problem =
        blendRotated(canvas, picture, x, y, w, h, r, BlendMode::kStretch, site.pictures.kept);
    if (!problem.empty()) reportElementProblem(site, "decoration", problem);
    return 0;
  };
}

int drawDecorationElement(cv::Mat& canvas, Json::Value element, const ElementSite& site) {
  return prepareDecorationElement(std::move(element), site)(canvas);
}

}  // namespace montaja
