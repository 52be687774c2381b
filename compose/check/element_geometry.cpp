#include "compose/check/element_geometry.h"

#include <algorithm>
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
  double r = 0;
};

enum class Placement { kOnPage, kPartly, kOff };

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

std::string boxText(const char* what, const Box& box) {
  return std::string(what) + " " + std::to_string(box.w) + " x " + std::to_string(box.h) + " at (" +
         std::to_string(box.x) + ", " + std::to_string(box.y) + ")";
}

struct Page {
  int w = 0, h = 0;
  std::vector<std::string>* findings;

  void add(const std::string& line) const { findings->push_back(line); }

  // `minimum`: the smallest side that draws (1 for rectangles, 2 for boxes
  // fitted with their pictures).
  bool drawable(const std::string& path, const char* what, const Box& box, int minimum) const {
    if (box.w < minimum || box.h < minimum) {
      add(path + ": " + boxText(what, box) + " is empty, so nothing is drawn; give w and h of " +
          std::to_string(minimum) + " or more");
      return false;
    }
    return true;
  }

  void placed(const std::string& path, const char* what, const Box& box) const {
    const std::string page = std::to_string(w) + " x " + std::to_string(h) + " page";
    switch (placement(box, w, h)) {
      case Placement::kOff:
        add(path + ": " + boxText(what, box) + " lies wholly off the " + page +
            ", so nothing is drawn; move it onto the page");
        break;
      case Placement::kPartly:
        add(path + ": " + boxText(what, box) + " reaches past the " + page +
            ", so only its part on the page is drawn; move or shrink it unless that is meant");
        break;
      case Placement::kOnPage:
        break;
    }
  }
};

Box readBox(JobObject& object, double r = 0) {
  return {object.rounded("x"), object.rounded("y"), object.rounded("w"), object.rounded("h"), r};
}

void background(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  if (!kind.hasValue("color") && kind.text("src").empty()) {
    page.add(path + ": neither \"color\" nor \"src\", so nothing is drawn; give one");
    return;
  }
  const Box box = readBox(kind);
  if (!page.drawable(path, "rectangle", box, 1)) return;
  page.placed(path, "rectangle", box);
  if (kind.has("mask")) {
    JobObject mask = kind.object("mask");
    const Box window = readBox(mask);
    if (page.drawable(mask.path(), "window", window, 1)) page.placed(mask.path(), "window", window);
  }
}

void image(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  const double r = kind.number("r");
  const Box box = readBox(kind, r);
  if (!page.drawable(path, "photo box", box, 1)) return;
  if (!kind.has("mask")) {
    page.add(path +
             ": no \"mask\", so the photo is loaded but not drawn; add the window it "
             "shows through, \"mask\": {\"x\": " +
             std::to_string(box.x) + ", \"y\": " + std::to_string(box.y) + ", \"w\": " +
             std::to_string(box.w) + ", \"h\": " + std::to_string(box.h) + "} for the whole photo");
    return;
  }
  JobObject mask = kind.object("mask");
  const Box window = readBox(mask, r);
  if (!page.drawable(mask.path(), "window", window, 1)) return;
  page.placed(path, "photo box", box);
  page.placed(mask.path(), "window", window);
  if (kind.has("rBorder")) {
    JobObject band = kind.object("rBorder");
    const int px = band.integer("px");
    if (px > 0 && (window.w <= px || window.h <= px)) {
      page.add(band.path() + ": a band of " + std::to_string(px) + " does not fit the " +
               boxText("window", window) +
               ", so the image draws nothing; make the window "
               "wider and higher than px");
    }
  }
}

void text(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  if (kind.text("text").empty()) {
    page.add(kind.pathOf("text") +
             ": no words, so nothing is drawn and \"src\" is not opened; "
             "give the words the picture shows");
    return;
  }
  const Box box = readBox(kind, kind.number("r"));
  // A side of 0 follows the picture's aspect ratio, and the picture is
  // fitted inside the box: only a box wholly off the page is sure to show nothing.
  if ((box.w != 0 && box.w < 2) || (box.h != 0 && box.h < 2)) {
    page.drawable(path, "box", box, 2);
  } else if (box.w != 0 && box.h != 0 && placement(box, page.w, page.h) == Placement::kOff) {
    page.placed(path, "box", box);
  }
}

void decoration(JobObject& kind, const Page& page) {
  const std::string& path = kind.path();
  if (kind.text("src").empty()) {
    page.add(path + ": no \"src\", so nothing is drawn; name the ornament's picture");
    return;
  }
  const Box box = readBox(kind, kind.number("r"));
  if (page.drawable(path, "box", box, 2)) page.placed(path, "box", box);
}

void element(const Json::Value& value, const std::string& path, const Page& page) {
  if (!checkKinds<Page>(value, path, {background, image, text, decoration}, page)) {
    page.add(path +
             ": no \"background\", \"image\", \"text\" or \"decoration\", so nothing is "
             "drawn; give it one");
  }
}

}  // namespace

void checkElementGeometry(const Json::Value& root, std::vector<std::string>& findings) {
  Json::Value copy = root["desc_file"];
  Page page{0, 0, &findings};
  try {
    JobObject desc(copy, "desc_file");
    if (!root.isMember("desc_file")) return;  // its own finding
    page.w = desc.rounded("w");
    page.h = desc.rounded("h");
    if (page.w < 1 || page.h < 1 || page.w > kMaxPageSide || page.h > kMaxPageSide) {
      findings.push_back("desc_file: page size " + std::to_string(page.w) + " x " +
                         std::to_string(page.h) +
                         " is not a valid size; give w and h from 1 to 65500 pixels");
      return;
    }
    const Json::Value& elements = desc.member("elements");
    if (!elements.isArray()) return;
    for (Json::ArrayIndex i = 0; i < elements.size(); ++i) {
      if (!elements[i].isObject()) continue;
      element(elements[i], "desc_file.elements[" + std::to_string(i) + "]", page);
    }
  } catch (const JobValueError&) {
  }
}

}  // namespace montaja
