#pragma once
// Where an element renderer works: the base directory its file names are
// relative to, and the element's key path in the job ("elements[3]") for
// messages.

#include <functional>
#include <opencv2/core.hpp>
#include <string>

#include "compose/load/element_image_loader.h"

namespace montaja {

struct ElementSite {
  std::string baseDirectory;
  std::string path;
  PictureOptions pictures;
};

// An element kind once everything that does not touch the page is done
// (its values read, its pictures loaded and fitted): what is left is drawing
// it. The step returns the kind's result: -1 when the element fails, 0
// otherwise. Preparing may run on any thread; drawing runs in element order.
using DrawStep = std::function<int(cv::Mat& canvas)>;

// A step with nothing left to draw.
DrawStep finishedStep(int result);

// One line on standard error naming the element's kind and the reason it
// draws nothing, for input the drawing operations cannot take.
void reportElementProblem(const ElementSite& site, const char* kind, const std::string& why);

}  // namespace montaja
