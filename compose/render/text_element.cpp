#include "compose/render/text_element.h"

#include <utility>

#include "compose/intake/job_values.h"
#include "compose/load/element_image_loader.h"
#include "compose/render/blend_rotated.h"

namespace montaja {

// The tests run in this order so that a hidden element, or one without
// words, succeeds whatever its "src" holds, and opens no file.
DrawStep prepareTextElement(Json::Value element, const ElementSite& site) {
  JobObject item(element, site.path);
  JobObject text = item.object("text");
  if (text.hidden()) return finishedStep(0);
  if (text.text("text").empty()) return finishedStep(0);
  if (text.text("src").empty()) return finishedStep(-1);
  const cv::Mat picture =
      loadElementImage(site.baseDirectory, text.source("src"), text.opacity("alpha"), site.pictures);
  if (picture.empty()) return finishedStep(-1);
  const int x = text.rounded("x");
  const int y = text.rounded("y");
  const int w = text.rounded("w");
  const int h = text.rounded("h");
  const double r = text.number("r");
  return [=](cv::Mat& canvas) {
    const std::string problem =
        blendRotated(canvas, picture, x, y, w, h, r, BlendMode::kLetterbox, site.pictures.kept);
    if (!problem.empty()) reportElementProblem(site, "text", problem);
    return 0;
  };
}

int drawTextElement(cv::Mat& canvas, Json::Value element, const ElementSite& site) {
  return prepareTextElement(std::move(element), site)(canvas);
}

}  // namespace montaja
