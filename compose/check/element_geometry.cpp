/*
 * Reports, without drawing, what each element would leave off a page of the job's size.
 * checkElementGeometry reads desc_file's w and h into a Page that also points at the caller's
 * findings. It then hands each object element to checkKinds, which calls background, image, text
 * or decoration for each kind present and not hidden. Those read the boxes and let Page::drawable
 * refuse empty or sub-2-pixel sides and Page::placed compare a box with the page; an image's
 * window is also compared with its photo box and its band. A value of the wrong type throws
 * JobValueError, which ends the checks for that kind, or for every element when it escapes
 * forEachKind, with no finding here.
 */
#include "compose/check/element_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "compose/check/element_kinds.h"
#include "compose/intake/job_values.h"
#include "compose/page/compose_page.h"

namespace montaja {
namespace {

// A rectangle in page pixels, turned by `r` degrees clockwise about its
// top-left corner.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  // Degrees clockwise: with y growing downward, the turn formulas in placement move a positive r
  // from right towards down.
  double r = 0;
};

// kOff: the turned box's bounding rectangle has no area on the page; kOnPage: it lies wholly
// within the page; kPartly: anything between.
enum class Placement { kOnPage, kPartly, kOff };

// Turns the three corners other than (x, y) and compares their bounding rectangle with the page.
// Example: a 100 x 50 box at (0, 0) with r 90 has corners near (0, 100), (-50, 0) and (-50, 100),
// so left is -50 and right about 0; it is kOff, because turned about its own top-left corner it
// swings left, off the page.
Placement placement(const Box& box, int pageWidth, int pageHeight) {
  const double turn = box.r * 3.14159265358979323846 / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  double left = box.x, right = box.x, top = box.y, bottom = box.y;
  for (const auto& [u, v] : {std::pair<int, int>{box.w, 0}, {0, box.h}, {box.w, box.h}}) {
    const double px = box.x + u * c - v * s, py = box.y + u * s + v * c;
    left = std::min(left, px);
    right = std::max(right, px);
    top = std::min(top, py);
    bottom = std::max(bottom, py);
  }
  // cos(90 degrees) is about 6e-17 in doubles, so right in the example above comes out near 6e-15,
  // not 0; the slack counts it as the page's edge. A box that only touches an edge from outside
  // counts as off.
  constexpr double kSlack = 1e-6;  // turned corners are not exact
  if (right <= kSlack || bottom <= kSlack || left >= pageWidth - kSlack ||
      top >= pageHeight - kSlack) {
    return Placement::kOff;
  }
  if (left >= -kSlack && top >= -kSlack && right <= pageWidth + kSlack &&
      bottom <= pageHeight + kSlack) {
    return Placement::kOnPage;
  }
  return Placement::kPartly;
}

// Gives, for example, "window 40 x 30 at (10, 20)", the subject every geometry finding starts
// with.
std::string boxText(const char* what, const Box& box) {
  return std::string(what) + " " + std::to_string(box.w) + " x " + std::to_string(box.h) + " at (" +
         std::to_string(box.x) + ", " + std::to_string(box.y) + ")";
}

// Shared by every kind check as the Context of checkKinds: the page size and the caller's findings
// list. The list is held by pointer, so add and warn can be const and still append.
struct Page {
  int w = 0, h = 0;
  Findings* findings;

  void add(const std::string& path, const std::string& what) const {
    findings->push_back(errorFinding(path, what));
  }
  void warn(const std::string& path, const std::string& what) const {
    findings->push_back(warningFinding(path, what));
  }

  // `minimum`: the smallest side that draws (1 for rectangles, 2 for boxes
  // fitted with their pictures). A side of 1 is a fraction of the page
  // written where a length in pixels belongs, far more often than a
  // hairline.
  bool drawable(const std::string& path, const char* what, const Box& box, int minimum) const {
    // With minimum 2, sides of 0 and 1 both get this message; with minimum 1, only 0 and below do,
    // and a side of 1 falls through to the next test.
    if (box.w < minimum || box.h < minimum) {
      add(path, boxText(what, box) + " is empty, so nothing is drawn; give w and h of " +
                    std::to_string(minimum) + " or more");
      return false;
    }
    // Example: w 1 and h 300 with minimum 1 pass the first test and are refused here.
    if (box.w < 2 || box.h < 2) {
      add(path, boxText(what, box) +
                    " is under 2 pixels wide or high; sizes are whole page pixels, not "
                    "fractions of the page: give x, y, w and h in pixels");
      return false;
    }
    return true;
  }

  // An error for a box wholly off the page, a warning for one crossing its edge (it may be meant
  // to bleed), and nothing for one inside.
  void placed(const std::string& path, const char* what, const Box& box) const {
    const std::string page = std::to_string(w) + " x " + std::to_string(h) + " page";
    switch (placement(box, w, h)) {
      case Placement::kOff:
        add(path, boxText(what, box) + " lies wholly off the " + page +
                      ", so nothing is drawn; move it onto the page");
        break;
      case Placement::kPartly:
        warn(path, boxText(what, box) + " reaches past the " + page +
                       ", so only its part on the page is drawn; move or shrink it unless that "
                       "is meant");
        break;
      case Placement::kOnPage:
        break;
    }
  }
};

// Reads x, y, w and h in that order; a wrongly typed one throws JobValueError out of the kind
// check. r is not read here: the caller passes it.
Box readBox(JobObject& object, double r = 0) {
  return {object.rounded("x"), object.rounded("y"), object.rounded("w"), object.rounded("h"), r};
}

// Writes the box as a "mask" member that can be pasted into the job.
std::string maskText(const Box& window) {
  return "\"mask\": {\"x\": " + std::to_string(window.x) + ", \"y\": " + std::to_string(window.y) +
         ", \"w\": " + std::to_string(window.w) + ", \"h\": " + std::to_string(window.h) + "}";
}

// The sums are taken in long long, so an x + w near INT_MAX cannot overflow.
bool inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         static_cast<long long>(inner.x) + inner.w <= static_cast<long long>(outer.x) + outer.w &&
         static_cast<long long>(inner.y) + inner.h <= static_cast<long long>(outer.y) + outer.h;
}

// Strict comparisons: boxes that only share an edge, such as x 0 w 10 and x 10, do not overlap.
bool overlaps(const Box& a, const Box& b) {
  return static_cast<long long>(a.x) + a.w > b.x && static_cast<long long>(b.x) + b.w > a.x &&
         static_cast<long long>(a.y) + a.h > b.y && static_cast<long long>(b.y) + b.h > a.y;
}

// Unturned, the window shows only what lies inside its photo box. A window
// written relative to its box (from 0, 0) is the usual slip: masks are page
// coordinates. Turned, each turns about its own corner, so they are not compared.
void windowInBox(const std::string& path, const Box& box, const Box& window, const Page& page) {
  // A turned box is never compared, nor a window that lies wholly inside its box.
  if (box.r != 0 || inside(window, box)) return;
  // The hint tries the window as if it were written relative to the box. Example: box 400 x 300 at
  // (100, 200) and window 400 x 300 at (0, 0); shifted to (100, 200), it fits, so the hint is that
  // mask, and since the window overlaps the box this is a warning. When the shifted window does
  // not fit either, the hint is the whole box.
  Box shifted = window;
  // Clamped, so a far-off box plus its window cannot overflow int.
  shifted.x = static_cast<int>(std::clamp<long long>(static_cast<long long>(box.x) + window.x,
                                                     INT_MIN, INT_MAX));
  shifted.y = static_cast<int>(std::clamp<long long>(static_cast<long long>(box.y) + window.y,
                                                     INT_MIN, INT_MAX));
  const std::string hint = inside(shifted, box) ? maskText(shifted) : maskText(box);
  const std::string what = boxText("window", window) +
                           (overlaps(window, box) ? " reaches outside" : " lies wholly outside") +
                           " its " + boxText("photo box", box);
  // No overlap leaves nothing of the photo visible, so this is an error, not a warning.
  if (!overlaps(window, box)) {
    page.add(path, what + ", so nothing is drawn; masks are page coordinates, not the box's: " +
                       hint);
    return;
  }
  page.warn(path, what + ", so the photo is cut there; masks are page coordinates, not the "
                         "box's: " +
                      hint + " unless the cut is meant");
}

// The band straddles the window's edge, half outside and half inside: a
// band as wide as the window hides the photo behind it.
void bandWidth(JobObject& band, const Box& window, const Page& page) {
  const long long px = band.integer("px");
  // A px of 0 or below draws no band and is not checked here; a negative one is rangeProblem's
  // finding.
  if (px <= 0) return;
  // A band as wide as a window side leaves no photo: a window 300 wide with px 300 is refused.
  if (window.w <= px || window.h <= px) {
    page.add(band.path(), "a band of " + std::to_string(px) + " does not fit the " +
                              boxText("window", window) +
                              ", so the image draws nothing; make the window wider and higher "
                              "than px");
    return;
  }
  const long long shownW = window.w - px, shownH = window.h - px;
  // Refused when less than half of the window's area stays visible. Example: a 400 x 300 window
  // with px 100 shows 300 x 200 = 60000, exactly half of 120000, and passes; px 150 shows 250 x
  // 150 = 37500 and is refused.
  if (2 * shownW * shownH >= static_cast<long long>(window.w) * window.h) return;
  // The odd pixel goes inside: px 151 is 75 outside and 76 inside.
  const long long half = px / 2;
  page.add(band.path(),
           "a band of " + std::to_string(px) + " pixels is drawn across the window's edge, " +
               std::to_string(half) + " outside it and " + std::to_string(px - half) +
               " inside, so it covers " + std::to_string(window.w + px) + " x " +
               std::to_string(window.h + px) + " pixels from (" +
               std::to_string(window.x - half) + ", " + std::to_string(window.y - half) +
               ") and leaves " + std::to_string(shownW) + " x " + std::to_string(shownH) +
               " of the photo; px is the band's width in page pixels: give a few, such as 20");
}

void background(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  // A colour or a picture is enough to draw; with neither, the box is not looked at.
  if (!kind.hasValue("color") && kind.text("src").empty()) {
    page.add(path, "neither \"color\" nor \"src\", so nothing is drawn; give one");
    return;
  }
  const Box box = readBox(kind);
  if (!page.drawable(path, "rectangle", box, 1)) return;
  page.placed(path, "rectangle", box);
  // This window is compared with the page only, not with its rectangle, unlike an image's window.
  if (kind.has("mask")) {
    JobObject mask = kind.object("mask");
    const Box window = readBox(mask);
    if (page.drawable(mask.path(), "window", window, 1)) page.placed(mask.path(), "window", window);
  }
}

void image(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  // The element's r turns the photo box and its window alike.
  const double r = kind.number("r");
  const Box box = readBox(kind, r);
  if (!page.drawable(path, "photo box", box, 1)) return;
  // Without a mask the photo box is not compared with the page.
  if (!kind.has("mask")) {
    page.add(path, "no \"mask\", so the photo is loaded but not drawn; add the window it "
                   "shows through, " +
                       maskText(box) + " for the whole photo");
    return;
  }
  JobObject mask = kind.object("mask");
  const Box window = readBox(mask, r);
  if (!page.drawable(mask.path(), "window", window, 1)) return;
  // Both are placed only once the window is known to draw, so an empty window gets one finding and
  // no more.
  page.placed(path, "photo box", box);
  page.placed(mask.path(), "window", window);
  windowInBox(mask.path(), box, window, page);
  // The band is measured against the window, since it straddles the window's edge.
  if (kind.has("rBorder")) {
    JobObject band = kind.object("rBorder");
    bandWidth(band, window, page);
  }
}

void text(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  // With no words, nothing else about the text is checked.
  if (kind.text("text").empty()) {
    page.add(kind.pathOf("text"),
             "no words, so nothing is drawn and \"src\" is not opened; give the words the "
             "picture shows");
    return;
  }
  const Box box = readBox(kind, kind.number("r"));
  // A side of 0 follows the picture's aspect ratio, and the picture is
  // fitted inside the box: only a box wholly off the page is sure to show
  // nothing, and one reaching past it may still hold its picture.
  if ((box.w != 0 && box.w < 2) || (box.h != 0 && box.h < 2)) {
    // Reached for a side of 1 or below 0 (a side of 0 is exempt); drawable with minimum 2 makes
    // the error.
    page.drawable(path, "box", box, 2);
  } else if (box.w != 0 && box.h != 0) {
    // With a side of 0 the box's final size is unknown here, so its placement is not checked.
    page.placed(path, "box", box);
  }
}

void decoration(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  // Unlike a text, a decoration's sides of 0 are refused, since drawable is given minimum 2.
  if (kind.text("src").empty()) {
    page.add(path, "no \"src\", so nothing is drawn; name the ornament's picture");
    return;
  }
  const Box box = readBox(kind, kind.number("r"));
  if (page.drawable(path, "box", box, 2)) page.placed(path, "box", box);
}

void element(const Json::Value& value, const std::string& path, const Page& page) {
  // checkKinds returns false only when none of the four keys is present; a kind hidden with "see":
  // 0 still counts, so such an element gets no finding.
  if (!checkKinds<Page>(value, path, {background, image, text, decoration}, page)) {
    page.add(path,
             "no \"background\", \"image\", \"text\" or \"decoration\", so nothing is drawn; "
             "give it one");
  }
}

}  // namespace

void checkElementGeometry(const Json::Value& root, Findings& findings) {
  // Reads from a copy of desc_file, as checkObject reads its copies, so root is left untouched.
  Json::Value copy = root["desc_file"];
  Page page{0, 0, &findings};
  // A JobValueError below, such as from a w of the wrong type, ends the geometry checks without a
  // finding; checkKeysAndValues reports the value.
  try {
    JobObject desc(copy, "desc_file");
    // A missing desc_file gets its finding from checkKeysAndValues.
    if (!root.isMember("desc_file")) return;  // its own finding
    page.w = desc.rounded("w");
    page.h = desc.rounded("h");
    // Without a valid size no element can be placed, so nothing else is checked.
    if (page.w < 1 || page.h < 1 || page.w > kMaxPageSide || page.h > kMaxPageSide) {
      page.add("desc_file", "page size " + std::to_string(page.w) + " x " +
                                std::to_string(page.h) +
                                " is not a valid size; give w and h from 1 to 65500 pixels");
      return;
    }
    const Json::Value& elements = desc.member("elements");
    // A missing or non-array elements value leaves nothing to check here.
    if (!elements.isArray()) return;
    for (Json::ArrayIndex i = 0; i < elements.size(); ++i) {
      if (!elements[i].isObject()) continue;
      // The path keeps the array index, for example desc_file.elements[2], as the composer's own
      // key paths do.
      element(elements[i], "desc_file.elements[" + std::to_string(i) + "]", page);
    }
  } catch (const JobValueError&) {
  }
}

}  // namespace montaja
