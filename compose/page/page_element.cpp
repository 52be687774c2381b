/*
 * Runs an element's renderers in the fixed table order, either prepared and drawn at once on the
 * calling thread, or prepared ahead on any thread. In the ahead path, each kind's console lines
 * and any exception are stored in a PreparedElement, then replayed and rethrown when the element's
 * turn comes.
 */
#include "compose/page/page_element.h"

#include <new>

#include "compose/intake/job_values.h"
#include "compose/render/background_element.h"
#include "compose/render/decoration_element.h"
#include "compose/render/image_element.h"
#include "compose/render/text_element.h"

namespace montaja {

namespace {

using Preparer = DrawStep (*)(Json::Value, const ElementSite&);

// Table order, not file order, decides which kind draws first.
const struct {
  const char* key;
  Preparer prepare;
} kRenderers[] = {
    {"background", prepareBackgroundElement},
    {"image", prepareImageElement},
    {"text", prepareTextElement},
    {"decoration", prepareDecorationElement},
};

}  // namespace

PreparedElement prepareElementAhead(const Json::Value& element, const ElementSite& site) {
  PreparedElement prepared;
  Json::Value kindsValue = element;
  try {
    // If this check fails, the element gets one kind that holds the error, so its turn rethrows it
    // before anything is drawn.
    JobObject kinds(kindsValue, site.path);  // an element must be an object or null
  } catch (...) {
    prepared.kinds.emplace_back().error = std::current_exception();
    return prepared;
  }
  for (const auto& renderer : kRenderers) {
    if (!kindsValue.isMember(renderer.key)) continue;
    PreparedKind& kind = prepared.kinds.emplace_back();
    RecordingConsole recording(kind.lines);
    try {
      kind.draw = renderer.prepare(element, site);
    } catch (const UnrecordableStep&) {
      // The partial preparation is dropped, and drawElementsInOrder then draws the element in turn
      // instead.
      prepared.inTurnOnly = true;
      return prepared;
    } catch (const std::bad_alloc&) {
      prepared.inTurnOnly = true;  // met again in turn, if at all
      return prepared;
    } catch (...) {
      // Stopping here skips the later kinds, as a throw in turn would.
      kind.error = std::current_exception();
      return prepared;
    }
  }
  return prepared;
}

int drawPreparedElement(cv::Mat& canvas, const PreparedElement& element) {
  int result = 0;
  for (const PreparedKind& kind : element.kinds) {
    // Lines are replayed before the error is rethrown, keeping the in-turn output order.
    kind.lines.replay();
    if (kind.error) std::rethrow_exception(kind.error);
    if (kind.draw(canvas) == -1) result = -1;
  }
  return result;
}

int drawElementInTurn(cv::Mat& canvas, const Json::Value& element, const ElementSite& site) {
  Json::Value kindsValue = element;
  JobObject kinds(kindsValue, site.path);
  int result = 0;
  for (const auto& renderer : kRenderers) {
    if (kinds.has(renderer.key) && renderer.prepare(element, site)(canvas) == -1) result = -1;
  }
  return result;
}

}  // namespace montaja
