#pragma once
// One page element: the renderers of its kinds (background, image, text,
// decoration, in that order whatever their order in the file), each kind
// prepared, then drawn. An element can be prepared ahead of its turn, on any
// thread, and drawn in its turn with the very console lines and results it
// would have had.

#include <json/value.h>

#include <exception>
#include <opencv2/core.hpp>
#include <vector>

#include "compose/base/log_line.h"
#include "compose/render/element_site.h"

namespace montaja {

struct PreparedKind {
  ConsoleRecord lines;       // written when the kind's turn comes
  std::exception_ptr error;  // thrown in its turn instead of drawing
  DrawStep draw;
};

struct PreparedElement {
  std::vector<PreparedKind> kinds;
  bool inTurnOnly = false;  // a step could not be recorded: prepare again in turn
};

// Prepares every kind with the console recorded. Never throws: an error
// ends the preparation and waits in the kind that met it.
PreparedElement prepareElementAhead(const Json::Value& element, const ElementSite& site);

// Writes each kind's lines and draws it, throwing its error where the
// element would have thrown. Every kind runs; the result is -1 when any of
// them failed, so that a page missing one of its kinds is never saved, and 0
// otherwise (an element without kinds changes nothing).
int drawPreparedElement(cv::Mat& canvas, const PreparedElement& element);

// Prepares and draws each kind in turn, its lines written as they come; the
// same result.
int drawElementInTurn(cv::Mat& canvas, const Json::Value& element, const ElementSite& site);

}  // namespace montaja
