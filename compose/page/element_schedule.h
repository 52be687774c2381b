#pragma once
// Draws a page's elements in their order while other threads prepare the
// next ones (read, decode, fit their pictures), so that every core is busy.
// What is drawn, the console lines and the failure rule are those of drawing
// one element after the other: the first element that fails ends the run,
// and no later element's line is written.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <vector>

#include "compose/render/element_site.h"

namespace montaja {

// The threads that prepare elements ahead besides the drawing one: by
// default (kByCores) one fewer than the cores, at most 3; 0 prepares and
// draws every element in its turn on the calling thread.
constexpr int kByCores = -1;
void setPreparingThreads(int count);

// Draws `elements` onto the canvas. `site` names the element being drawn
// while it is drawn (for the caller's messages about an exception thrown by
// it). Returns the index of the element that failed, or the element count.
unsigned drawElementsInOrder(cv::Mat& canvas, const std::vector<Json::Value>& elements,
                             ElementSite& site);

}  // namespace montaja
