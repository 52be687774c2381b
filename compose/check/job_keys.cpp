/*
 * Checks every key and value of a job against tables of what montaja reads, object by object.
 * checkKeysAndValues starts checkObject at the root. checkObject looks up each member in keysOf
 * for the object's Shape: an unknown member goes to checkUnknownKey, which suggests a near name
 * through nearestKey or lists the known ones, and a known one goes to checkValue. checkValue reads
 * the value with the JobObject reader for its Rule, recursing through checkObject into child
 * objects and element arrays. A refused read becomes one error with a type hint; otherwise the
 * number is tested against the key's Range.
 */
#include "compose/check/job_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "compose/intake/job_values.h"

namespace montaja {
namespace {

// How the composer reads a key's value.
enum class Rule {
  kNumber,        // number()
  kRounded,       // rounded(): a pixel length
  kInteger,       // integer(): truncated
  kText,          // text()
  kObject,        // object(): its keys are those of `child`
  kElements,      // an array of elements
  kSwitch,        // true, false or null
  kOptionalText,  // a string or null
};

// The meaning a value must also have, beyond its type.
enum class Range { kAny, kOpacity, kQuarterTurns, kColour, kNotNegative };

// Selects the table in keysOf; kNone's table is empty and is the child of every key that is not an
// object.
enum class Shape {
  kRoot,
  kPage,
  kElement,
  kBackground,
  kBackgroundWindow,
  kImage,
  kImageWindow,
  kBand,
  kOverlay,
  kText,
  kDecoration,
  kNone
};

struct KnownKey {
  const char* name;
  Rule rule;
  Range range = Range::kAny;
  Shape child = Shape::kNone;
  // typeHint puts example after "such as" for number and whole-number keys; the default 120 suits
  // pixel lengths.
  const char* example = "120";  // a number of the key's own meaning, for its type hint
};

// Every key montaja reads, by the object it belongs to (docs/job.md, and
// the schema's properties).
const std::vector<KnownKey>& keysOf(Shape shape) {
  // Each table's order is the order in which checkUnknownKey lists its keys.
  static const std::vector<KnownKey> kRoot = {
      {"$schema", Rule::kText},
      {"desc_file", Rule::kObject, Range::kAny, Shape::kPage},
      {"barcode", Rule::kOptionalText},
      {"spineSize", Rule::kNumber, Range::kNotNegative, Shape::kNone, "12 (millimetres)"},
      {"spineLine", Rule::kNumber, Range::kNotNegative, Shape::kNone, "5 (millimetres)"},
      {"sideLine", Rule::kNumber, Range::kNotNegative, Shape::kNone, "0.3 (millimetres)"},
      {"cornerLineWidth", Rule::kRounded, Range::kNotNegative, Shape::kNone, "5 (millimetres)"},
      {"cornerLineHeight", Rule::kRounded, Range::kNotNegative, Shape::kNone, "5 (millimetres)"},
      {"colorManaged", Rule::kSwitch}};
  static const std::vector<KnownKey> kPage = {
      {"w", Rule::kRounded}, {"h", Rule::kRounded}, {"elements", Rule::kElements}};
  static const std::vector<KnownKey> kElement = {
      {"background", Rule::kObject, Range::kAny, Shape::kBackground},
      {"image", Rule::kObject, Range::kAny, Shape::kImage},
      {"text", Rule::kObject, Range::kAny, Shape::kText},
      {"decoration", Rule::kObject, Range::kAny, Shape::kDecoration}};
  static const std::vector<KnownKey> kBackground = {
      {"x", Rule::kRounded},
      {"y", Rule::kRounded},
      {"w", Rule::kRounded},
      {"h", Rule::kRounded},
      {"color", Rule::kInteger, Range::kColour},
      {"src", Rule::kText},
      {"alpha", Rule::kNumber, Range::kOpacity, Shape::kNone, "0.9 (for 90 %)"},
      {"mask", Rule::kObject, Range::kAny, Shape::kBackgroundWindow},
      {"see", Rule::kInteger, Range::kAny, Shape::kNone, "0 (to hide)"}};
  static const std::vector<KnownKey> kBackgroundWindow = {
      {"x", Rule::kRounded}, {"y", Rule::kRounded}, {"w", Rule::kRounded}, {"h", Rule::kRounded}};
  static const std::vector<KnownKey> kImage = {
      {"src", Rule::kText},
      {"x", Rule::kRounded},
      {"y", Rule::kRounded},
      {"w", Rule::kRounded},
      {"h", Rule::kRounded},
      {"r", Rule::kNumber, Range::kAny, Shape::kNone, "15 (degrees)"},
      {"img_r", Rule::kRounded, Range::kQuarterTurns, Shape::kNone, "1 (a quarter turn)"},
      {"alpha", Rule::kNumber, Range::kOpacity, Shape::kNone, "0.9 (for 90 %)"},
      {"mask", Rule::kObject, Range::kAny, Shape::kImageWindow},
      {"rBorder", Rule::kObject, Range::kAny, Shape::kBand},
      {"border", Rule::kObject, Range::kAny, Shape::kOverlay},
      {"see", Rule::kInteger, Range::kAny, Shape::kNone, "0 (to hide)"}};
  static const std::vector<KnownKey> kImageWindow = {{"x", Rule::kRounded},
                                                     {"y", Rule::kRounded},
                                                     {"w", Rule::kRounded},
                                                     {"h", Rule::kRounded},
                                                     {"src", Rule::kText}};
  static const std::vector<KnownKey> kBand = {
      {"px", Rule::kInteger, Range::kNotNegative, Shape::kNone, "20"},
      {"color", Rule::kInteger, Range::kColour}};
  static const std::vector<KnownKey> kOverlay = {{"src", Rule::kText}};
  static const std::vector<KnownKey> kDecoration = {
      {"src", Rule::kText},
      {"x", Rule::kRounded},
      {"y", Rule::kRounded},
      {"w", Rule::kRounded},
      {"h", Rule::kRounded},
      {"r", Rule::kNumber, Range::kAny, Shape::kNone, "15 (degrees)"},
      {"alpha", Rule::kNumber, Range::kOpacity, Shape::kNone, "0.9 (for 90 %)"},
      {"see", Rule::kInteger, Range::kAny, Shape::kNone, "0 (to hide)"}};
  // A text is a decoration's keys and its words.
  static const std::vector<KnownKey> kText = [] {
    // kDecoration is declared above, so it is initialised before this lambda copies it; kText
    // lists "text" first, then the decoration's keys.
    std::vector<KnownKey> keys = {{"text", Rule::kText}};
    keys.insert(keys.end(), kDecoration.begin(), kDecoration.end());
    return keys;
  }();
  static const std::vector<KnownKey> kNone;
  switch (shape) {
    case Shape::kRoot:
      return kRoot;
    case Shape::kPage:
      return kPage;
    case Shape::kElement:
      return kElement;
    case Shape::kBackground:
      return kBackground;
    case Shape::kBackgroundWindow:
      return kBackgroundWindow;
    case Shape::kImage:
      return kImage;
    case Shape::kImageWindow:
      return kImageWindow;
    case Shape::kBand:
      return kBand;
    case Shape::kOverlay:
      return kOverlay;
    case Shape::kText:
      return kText;
    case Shape::kDecoration:
      return kDecoration;
    case Shape::kNone:
      break;
  }
  // kNone, and any value not listed, gets the empty table, where every member is unknown.
  return kNone;
}

// Words people use for a key montaja spells otherwise.
const std::pair<const char*, const char*> kSynonyms[] = {
    {"opacity", "alpha"}, {"transparency", "alpha"},
    {"rotation", "r"},    {"rotate", "r"},
    {"angle", "r"},       {"width", "w"},
    {"height", "h"},      {"left", "x"},
    {"top", "y"},         {"colour", "color"},
    {"file", "src"},      {"path", "src"},
    {"image_r", "img_r"}, {"window", "mask"},
    {"frame", "border"}};

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours each count 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // The table is (a + 1) x (b + 1); nearestKey keeps it small by skipping names of very different
  // length. Examples: "colr" to "color" is 1 (an insertion), "aplha" to "alpha" is 1 (a swap of
  // neighbours), "widht" to "w" is 4.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Neighbours swapped in place cost 1, not the 2 of two substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string numberText(double value) {
  // The default precision of 6 would print 16777215 as 1.67772e+07.
  std::ostringstream text;
  text << std::setprecision(15) << value;  // a colour of eight digits in full
  return text.str();
}

// What to write instead of a value of the wrong type.
std::string typeHint(const KnownKey& key) {
  // Each hint starts with "; " because it is appended to the composer's message.
  switch (key.rule) {
    case Rule::kNumber:
    case Rule::kRounded:
      return std::string("; write a number, such as ") + key.example;
    case Rule::kInteger:
      if (key.range == Range::kColour) {
        // Colours are written as decimal integers, so the hint gives white in decimal.
        return "; write the colour 0xRRGGBB as a decimal integer (white 16777215)";
      }
      return std::string("; write a whole number, such as ") + key.example;
    case Rule::kText:
    case Rule::kOptionalText:
      return "; write a text in double quotes";
    case Rule::kObject:
      return "; write an object {...}";
    case Rule::kElements:
      return "; write an array [...] of elements";
    case Rule::kSwitch:
      return "; write true or false";
  }
  return "";
}

// A colour beyond 24 bits paints its last 24 bits (a negative one, as the
// integer's two's complement), so -1 paints white.
std::string colourProblem(double value) {
  // Example: -1 becomes 0xFFFFFFFF as an unsigned, and its last 24 bits are 16777215, white;
  // 16777216 leaves 0, black.
  const unsigned painted = static_cast<unsigned>(static_cast<int>(value)) & 0xFFFFFFu;
  char hex[16];
  // %06X pads to six hex digits: 255 prints 0x0000FF.
  std::snprintf(hex, sizeof hex, "0x%06X", painted);
  return numberText(value) + " is not a colour 0xRRGGBB: only its last 24 bits are painted, " +
         std::to_string(painted) + " (" + hex + ")" +
         (painted == 0          ? ", black"
          : painted == 0xFFFFFF ? ", white"
                                : "") +
         "; give 0 (black) to 16777215 (white)";
}

// Empty when the value is in range; else what is wrong and what to do.
std::string rangeProblem(const KnownKey& key, double value) {
  // The ranges are inclusive: an opacity of 0 or 1 passes, and so do quarter turns from 0 to 3.
  switch (key.range) {
    case Range::kOpacity:
      if (value > 1) {
        return numberText(value) +
               " is above 1, so it draws fully opaque; opacities run from 0 to 1 (0.9 for 90 %)";
      }
      if (value < 0) return numberText(value) + " is below 0, so nothing shows; give 0 to 1";
      return "";
    case Range::kQuarterTurns:
      if (value >= 0 && value <= 3) return "";
      return numberText(value) + " is not a quarter turn: " +
             (value < 0 ? "below 0 the photo is not turned"
                        : "4 or more mirrors the photo across its diagonal") +
             "; give 0, 1, 2 or 3 quarter turns clockwise (1 for 90 degrees)";
    case Range::kColour:
      // Values outside 0 to 16777215, the 24-bit range, are explained by colourProblem.
      return value >= 0 && value <= 16777215 ? "" : colourProblem(value);
    case Range::kNotNegative:
      return value >= 0 ? "" : numberText(value) + " is below 0; give 0 or more";
    case Range::kAny:
      break;
  }
  return "";
}

void checkObject(const Json::Value& value, const std::string& path, Shape shape,
                 Findings& findings);

// The composer's own words for a refused value (after its key path), and the hint.
Finding valueError(const std::string& path, const JobValueError& e, const std::string& hint) {
  std::string what = e.what();
  // When the message starts with the path and ": ", that prefix is cut, since the finding prints
  // the path first; other messages are kept whole. Example: "P: X" under path P becomes "X"
  // followed by the hint.
  if (what.compare(0, path.size() + 2, path + ": ") == 0) what.erase(0, path.size() + 2);
  return errorFinding(path, what + hint);
}

// The value of one known key: its type as the composer reads it, its range,
// and what it holds.
void checkValue(JobObject& object, const KnownKey& key, Findings& findings) {
  const std::string path = object.pathOf(key.name);
  const Json::Value& value = object.member(key.name);
  // number stays 0 for the rules that read no number; all their keys have Range::kAny, so 0 is
  // never tested.
  double number = 0;
  try {
    switch (key.rule) {
      case Rule::kNumber:
        number = object.number(key.name);
        break;
      case Rule::kRounded:
        number = object.rounded(key.name);
        break;
      case Rule::kInteger:
        number = object.integer(key.name);
        break;
      case Rule::kText:
        object.text(key.name);
        break;
      case Rule::kObject:
        checkObject(object.object(key.name).value(), path, key.child, findings);
        break;
      case Rule::kElements:
        // null stands for no elements; any other non-array is refused as a reader would refuse it.
        if (!value.isNull() && !value.isArray()) throw JobValueError(path, "expected an array");
        for (Json::ArrayIndex i = 0; i < countEntries(value); ++i) {
          checkObject(value[i], path + "[" + std::to_string(i) + "]", Shape::kElement, findings);
        }
        break;
      case Rule::kSwitch:
        if (!value.isNull() && !value.isBool()) {
          throw JobValueError(path, "expected true, false or null");
        }
        break;
      case Rule::kOptionalText:
        if (!value.isNull() && !value.isString()) throw JobValueError(path, "expected a text");
        break;
    }
  } catch (const JobValueError& e) {
    // A refused value gets this one finding, and its range is not tested.
    findings.push_back(valueError(path, e, typeHint(key)));
    return;
  }
  // A null value gets no range finding, whatever the reader made of it.
  const std::string problem = value.isNull() ? "" : rangeProblem(key, number);
  if (!problem.empty()) findings.push_back(errorFinding(path, problem));
}

void checkUnknownKey(const std::string& path, const std::string& key, Shape shape,
                     Findings& findings) {
  std::vector<std::string> known;
  for (const KnownKey& k : keysOf(shape)) known.push_back(k.name);
  // A suggestion replaces the list. Example: "heigth" in desc_file is near none of w, h and
  // elements, so the whole list is given, while "height" is a synonym of h and gets "did you mean
  // \"h\"?".
  const std::string nearest = nearestKey(key, known);
  if (!nearest.empty()) {
    findings.push_back(errorFinding(path, "unknown key; did you mean \"" + nearest + "\"?"));
    return;
  }
  std::string list;
  for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
  findings.push_back(errorFinding(path, "unknown key, ignored; the keys here are " + list));
}

void checkObject(const Json::Value& value, const std::string& path, Shape shape,
                 Findings& findings) {
  Json::Value copy = value;  // the readers add missing members as null
  try {
    // A JobValueError escaping the loop comes from making the JobObject or naming a path, since
    // checkValue catches what its reads throw; it is reported once for the whole object.
    JobObject object(copy, path);
    // A non-object that did not throw has no keys to check.
    if (!copy.isObject()) return;
    // Names are taken from the unread value, so members the readers add to the copy are never
    // visited.
    for (const std::string& name : value.getMemberNames()) {
      const auto& keys = keysOf(shape);
      const auto known =
          std::find_if(keys.begin(), keys.end(), [&](const KnownKey& k) { return name == k.name; });
      if (known == keys.end()) {
        checkUnknownKey(object.pathOf(name.c_str()), name, shape, findings);
      } else {
        checkValue(object, *known, findings);
      }
    }
  } catch (const JobValueError& e) {
    findings.push_back(valueError(path, e, "; write an object {...}"));
  }
}

}  // namespace

std::string nearestKey(const std::string& key, const std::vector<std::string>& known) {
  // Synonyms come first, but only for a key this object has: "width" suggests w on a page but not
  // in a band, whose keys are px and color.
  for (const auto& [word, name] : kSynonyms) {
    if (key == word && std::find(known.begin(), known.end(), name) != known.end()) return name;
  }
  std::string nearest;
  // Near: at most a third of the longer name's letters differ, and one
  // letter for one- and two-letter names.
  std::size_t best = 0;
  for (const std::string& name : known) {
    const std::size_t longer = std::max(key.size(), name.size());
    // Example: "colr" against "color" gives longer 5, allowed 1 and distance 1, so "color" is
    // suggested; "heigth" against "h" differs by 5 in length, over its allowed 2, and is skipped.
    const std::size_t allowed = std::max<std::size_t>(1, longer / 3);
    // The distance is at least the difference in length: a key far longer
    // than a known one (a hostile job's megabyte of letters) is not near it,
    // and its table of distances, as long as the key, is never built.
    if (longer - std::min(key.size(), name.size()) > allowed) continue;
    const std::size_t distance = editDistance(key, name);
    // Ties keep the earlier name in the table, as only a smaller distance replaces it.
    if (distance <= allowed && (nearest.empty() || distance < best)) {
      nearest = name;
      best = distance;
    }
  }
  return nearest;
}

void checkKeysAndValues(const Json::Value& root, Findings& findings) {
  checkObject(root, "", Shape::kRoot, findings);
  // A missing desc_file is an error here; checkElementGeometry then skips the page.
  if (!root.isMember("desc_file")) {
    findings.push_back(errorFinding("desc_file",
                                    "missing, so there is no page; add \"desc_file\": {\"w\": ..., "
                                    "\"h\": ..., \"elements\": [...]}"));
  }
}

}  // namespace montaja
