/*
 * Opens, without decoding pixels, every picture a composition of the job would load, and reports
 * each one the composer would refuse. checkPictureFiles builds one Pictures value, checks the
 * barcode picture, then passes each object in desc_file.elements to checkKinds with one handler
 * per element kind. Each handler decides which "src" names must be present and passes them to
 * Pictures::check, which resolves the name against the job's folder and runs openPicture. An image
 * that loads is then checked for how it fits its box.
 */
#include "compose/check/picture_files.h"

#include "compose/base/console_text.h"
#include "compose/check/element_kinds.h"
#include "compose/check/picture_fit.h"
#include "compose/codecs/library_codecs.h"
#include "compose/intake/job_values.h"
#include "compose/load/picture_file.h"

namespace montaja {
namespace {

// Shared by every handler; the pointers are not owned and must outlive the checks.
struct Pictures {
  std::string baseDirectory;  // ends with a separator
  PictureOptions options;
  const RunSettings* settings;
  Findings* findings;

  void add(const std::string& path, const std::string& what) const {
    findings->push_back(errorFinding(path, what));
  }

  // `consequence`: what a refused picture does to the page. True, with the
  // picture read into `picture`, when it would load.
  bool check(const std::string& path, const Json::Value& source, const char* consequence,
             Picture& picture) const {
    const std::string name = source.asString();
    // Only the first byte is compared with the separator characters; the warning does not stop the
    // picture from being opened below.
    if (!name.empty() && std::string(kPathSeparators).find(name[0]) != std::string::npos) {
      // A warning: montaja reads it from the job's folder, which may be meant.
      findings->push_back(warningFinding(
          path, "\"" + name + "\" starts with a separator but is read from the job's folder, as " +
                    consoleName(picturePath(baseDirectory, source)) +
                    "; write the name relative to the job's folder"));
    }
    // The name is still joined to the job's folder, so a leading separator does not make it an
    // absolute path.
    const std::string file = picturePath(baseDirectory, source);
    std::string refusal;
    // A missing codecs library becomes an ordinary refusal line, so the other pictures are still
    // checked.
    try {
      refusal = openPicture(file, options, picture);
    } catch (const LibraryCodecsMissing& e) {
      refusal = e.err;
    }
    if (refusal.empty()) return true;
    add(path, consoleName(file) + ": " + refusal + "; " + consequence +
                  ": give a JPEG, PNG, BMP, TIFF or WebP picture that is there");
    return false;
  }

  // For callers that need only the finding, not the picture that was read.
  void check(const std::string& path, const Json::Value& source, const char* consequence) const {
    Picture picture;
    check(path, source, consequence, picture);
  }
};

constexpr char kFails[] = "the element fails and no page is saved";

void background(JobObject& kind, const Pictures& pictures) {
  // A background's picture is optional: no finding when "src" is absent or empty.
  if (kind.has("src") && !kind.text("src").empty()) {
    pictures.check(kind.pathOf("src"), kind.member("src"), kFails);
  }
}

void image(JobObject& kind, const Pictures& pictures) {
  // An image element must name a picture; without one there is nothing more to check.
  if (kind.text("src").empty()) {
    pictures.add(kind.pathOf("src"),
                 "no picture named, so the element fails and no page is saved; name the photo");
    return;
  }
  Picture photo;
  // The load result is kept so that the fit check runs only when the header was actually read into
  // `photo`.
  const bool loads = pictures.check(kind.pathOf("src"), kind.member("src"), kFails, photo);
  if (kind.has("mask")) {
    JobObject mask = kind.object("mask");
    // A mask's picture is checked only when the mask names one, whereas a border's "src" is
    // checked whenever a border is given.
    if (mask.has("src")) pictures.check(mask.pathOf("src"), mask.member("src"), kFails);
  }
  if (kind.has("border")) {
    JobObject border = kind.object("border");
    pictures.check(border.pathOf("src"), border.member("src"), kFails);
  }
  const int w = kind.rounded("w"), h = kind.rounded("h");
  // Boxes under 2 pixels on a side are skipped, which keeps checkPictureFit's precondition; their
  // size is left to other findings.
  if (loads && w >= 2 && h >= 2) {
    checkPictureFit(kind.pathOf("src"), photo, w, h, kind.rounded("img_r"), *pictures.settings,
                    *pictures.findings);
  }
}

void text(JobObject& kind, const Pictures& pictures) {
  // A text element with no words is skipped, and a missing picture is reported only when there are
  // words to show.
  if (kind.text("text").empty()) return;  // nothing is opened
  if (kind.text("src").empty()) {
    pictures.add(kind.pathOf("src"),
                 "no picture named; montaja draws no words, only a picture of them, so the "
                 "element fails and no page is saved; name the picture of \"" +
                     kind.text("text") + "\"");
    return;
  }
  pictures.check(kind.pathOf("src"), kind.member("src"), kFails);
}

void decoration(JobObject& kind, const Pictures& pictures) {
  if (!kind.text("src").empty()) pictures.check(kind.pathOf("src"), kind.member("src"), kFails);
}

void element(const Json::Value& value, const std::string& path, const Pictures& pictures) {
  checkKinds<Pictures>(value, path, {background, image, text, decoration}, pictures);
}

}  // namespace

void checkPictureFiles(const Json::Value& root, const std::string& jobDirectory,
                       const RunSettings& settings, Findings& findings) {
  const Pictures pictures{
      jobDirectory + kPathSeparator, {1, settings.colorManaged}, &settings, &findings};
  // The barcode is checked only when the settings carry a barcode file, and its name is read from
  // the job's "barcode" key.
  if (!settings.barcodeFile.empty()) {
    pictures.check("barcode", root["barcode"], "the barcode strip stays white");
  }
  if (!root["desc_file"].isObject()) return;
  const Json::Value& elements = root["desc_file"]["elements"];
  if (!elements.isArray()) return;
  // Entries that are not objects are skipped; the index stays in the path, so findings read like
  // desc_file.elements[3].src.
  for (Json::ArrayIndex i = 0; i < elements.size(); ++i) {
    if (!elements[i].isObject()) continue;
    element(elements[i], "desc_file.elements[" + std::to_string(i) + "]", pictures);
  }
}

}  // namespace montaja
