// montaja --check as a job's author meets it: one line per mistake on
// standard output, the status, and nothing written; composing stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <set>

#include "tests/support/heif_samples.h"
#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

// Jobs put together from pieces: a photo box with its window, on a 200 x
// 100 page, composed at 50 dpi (a page of 102 x 51 mm, where the 150 x 120
// p.png prints at 150 pixels per inch in its box). (tests/docs/schema_test.py
// validates every whole job the tests compose; these are mistaken on purpose.)
#define BOX R"("x": 10, "y": 10, "w": 50, "h": 40, "mask": {"x": 10, "y": 10, "w": 50, "h": 40})"
// The macros join adjacent string literals, so their arguments must be literals. PAGE_WITH puts
// keys after the page's w and h inside desc_file, PAGE fills its elements array, and MANAGED also
// sets colorManaged at the root. ROOT_WITH puts keys at the root ahead of desc_file, so they must
// end in a comma and space.
#define PAGE_WITH(keys) R"({"desc_file": {"w": 200, "h": 100, )" keys "}}"
#define PAGE(elements) PAGE_WITH(R"("elements": [)" elements "]")
#define MANAGED(elements) \
  R"({"colorManaged": true, "desc_file": {"w": 200, "h": 100, "elements": [)" elements "]}}"
#define ROOT_WITH(keys) "{" keys R"("desc_file": {"w": 200, "h": 100}})"

// A mistaken job: --check's lines and status, --strict's status (4: refused,
// nothing composed; 0: warnings only, composed) and the default call's, which
// is what it always was.
struct Mistake {
  const char* name;
  // The text written to job.json, or null to write no job file, as in the last case. In the colour
  // cases 33554432 is 2 to the 25th, so its last 24 bits are all 0, while -1 has all 24 set,
  // 16777215.
  const char* job;
  // Each line is key path, severity, then message. In the band case 30 pixels around the 50 x 40
  // window at (10, 10) reach 15 outside, so they cover 80 x 70 from (-5, -5) and leave 50 - 30 by
  // 40 - 30, that is 20 x 10.
  std::vector<const char*> lines;  // standard output, "{dir}" and "{job}" replaced
  // Exit status of --check: 0 with no error, 1 with at least one error, and 255 when the job file
  // is missing or not JSON.
  int status = 1;
  // Exit status of --strict: 4 when refused and nothing is composed, 0 when composed with warnings
  // only, and 2 for a usage error such as an output name with no format.
  int strict = 4;
  // Exit status of the plain call: 0 composed, 1 an element failed, 2 usage error, 3 output folder
  // missing. It is 255 when the job is unreadable or not JSON, or gives a string where a number is
  // read.
  int composed = 0;
  // Expanded like the lines; only the output-folder and format cases name another path.
  const char* output = "{dir}/page.jpg";
  // Given as the third argument. At 50, the 50-pixel BOX is 1.00 inch, so the 150-pixel-wide p.png
  // prints at exactly 150 per inch and is not below the threshold. A 100 x 80 box is 2.00 x 1.60
  // inches, giving 75 per inch. At 300, 210 pixels are 0.7 inch or 17.8 mm, and 210 mm is 8.27
  // inches or 2480 pixels.
  const char* dpi = "50";
};

// Fields after lines are filled in order and the rest keep their defaults, so {..., 0, 0} means
// --check 0, --strict 0 and composed 0. Worked numbers for img_r 1: p.png turns to 120 x 150. In
// the 50 x 40 box that is (50/40)/(120/150) = 1.5625, shown as 1.56. Keeping the aspect needs h =
// 50 x 150 / 120 = 62.5, shown as 63, and 120 pixels across 1.00 inch give 120 pixels per inch.
const Mistake kMistakes[] = {
    {"elements misspelled",
     PAGE_WITH(R"("elemnts": [])"),
     {R"(desc_file.elemnts: error: unknown key; did you mean "elements"?)"}},
    {"image misspelled",
     PAGE(R"({"imgae": {"src": "p.png", )" BOX "}}"),
     {R"(desc_file.elements[0].imgae: error: unknown key; did you mean "image"?)",
      R"(desc_file.elements[0]: error: no "background", "image", "text" or "decoration", so nothing is drawn; give it one)"}},
    {"barcode misspelled",
     ROOT_WITH(R"("barcod": "p.png", )"),
     {R"(barcod: error: unknown key; did you mean "barcode"?)"}},
    {"key a third longer than its own",
     PAGE(R"({"backgroundImage": {"color": 0}})"),
     {R"(desc_file.elements[0].backgroundImage: error: unknown key; did you mean "background"?)",
      R"(desc_file.elements[0]: error: no "background", "image", "text" or "decoration", so nothing is drawn; give it one)"}},
    {"opacity for alpha",
     PAGE(R"({"image": {"src": "p.png", "opacity": 0.5, )" BOX "}}"),
     {R"(desc_file.elements[0].image.opacity: error: unknown key; did you mean "alpha"?)"}},
    {"unknown key far from any",
     PAGE(R"({"decoration": {"src": "p.png", "x": 1, "y": 1, "w": 9, "h": 9, "zoom": 2}})"),
     {"desc_file.elements[0].decoration.zoom: error: unknown key, ignored; the keys here are src, "
      "x, y, w, h, r, alpha, see"}},
    {"image without mask",
     PAGE(R"({"image": {"src": "p.png", "x": 10, "y": 10, "w": 50, "h": 40}})"),
     {R"(desc_file.elements[0].image: error: no "mask", so the photo is loaded but not drawn; add the window it shows through, "mask": {"x": 10, "y": 10, "w": 50, "h": 40} for the whole photo)"}},
    {"alpha 90",
     PAGE(R"({"image": {"src": "p.png", "alpha": 90, )" BOX "}}"),
     {"desc_file.elements[0].image.alpha: error: 90 is above 1, so it draws fully opaque; "
      "opacities run from 0 to 1 (0.9 for 90 %)"}},
    {"alpha 90 %",
     PAGE(R"({"image": {"src": "p.png", "alpha": "90%", )" BOX "}}"),
     {"desc_file.elements[0].image.alpha: error: expected a number; write a number, such as 0.9 "
      "(for 90 %)"},
     1, 4, 255},
    {"colour as a string",
     PAGE(R"({"background": {"color": "#ffffff", "w": 200, "h": 100}})"),
     {"desc_file.elements[0].background.color: error: expected a number; write the colour "
      "0xRRGGBB as a decimal integer (white 16777215)"},
     1, 4, 255},
    {"colours beyond 24 bits",
     PAGE(R"({"background": {"color": 33554432, "w": 200, "h": 100}}, )"
          R"({"background": {"color": -1, "w": 200, "h": 100}})"),
     {"desc_file.elements[0].background.color: error: 33554432 is not a colour 0xRRGGBB: only its "
      "last 24 bits are painted, 0 (0x000000), black; give 0 (black) to 16777215 (white)",
      "desc_file.elements[1].background.color: error: -1 is not a colour 0xRRGGBB: only its last "
      "24 bits are painted, 16777215 (0xFFFFFF), white; give 0 (black) to 16777215 (white)"}},
    {"img_r in degrees",
     PAGE(R"({"image": {"src": "p.png", "img_r": 90, )" BOX "}}"),
     {"desc_file.elements[0].image.img_r: error: 90 is not a quarter turn: 4 or more mirrors the "
      "photo across its diagonal; give 0, 1, 2 or 3 quarter turns clockwise (1 for 90 degrees)",
      "desc_file.elements[0].image.src: warning: the 120 x 150 photo (upright) is stretched to "
      "its 50 x 40 box, 1.56 times as much across as down; to keep its aspect give the box \"h\": "
      "63 for this \"w\", unless the stretch is meant",
      "desc_file.elements[0].image.src: warning: the 120 x 150 photo (upright) prints at 120 "
      "pixels per inch in its 1.00 x 0.80 inch box, below 150, so it looks soft in print; give a "
      "larger photo or a smaller box"}},
    {"img_r below 0",
     PAGE(R"({"image": {"src": "p.png", "img_r": -1, )" BOX "}}"),
     {"desc_file.elements[0].image.img_r: error: -1 is not a quarter turn: below 0 the photo is "
      "not turned; give 0, 1, 2 or 3 quarter turns clockwise (1 for 90 degrees)"}},
    {"element off the page",
     PAGE(
         R"({"image": {"src": "p.png", "x": 300, "y": 10, "w": 50, "h": 40, "mask": {"x": 300, "y": 10, "w": 50, "h": 40}}})"),
     {"desc_file.elements[0].image: error: photo box 50 x 40 at (300, 10) lies wholly off the 200 "
      "x 100 page, so nothing is drawn; move it onto the page",
      "desc_file.elements[0].image.mask: error: window 50 x 40 at (300, 10) lies wholly off the "
      "200 x 100 page, so nothing is drawn; move it onto the page"}},
    {"box turned past the edge",
     PAGE(R"({"decoration": {"src": "p.png", "x": 10, "y": 10, "w": 50, "h": 40, "r": 200}})"),
     {"desc_file.elements[0].decoration: warning: box 50 x 40 at (10, 10) reaches past the 200 x "
      "100 page, so only its part on the page is drawn; move or shrink it unless that is meant"},
     0, 0},
    {"full-bleed photo",
     PAGE(R"({"image": {"src": "bleed.png", "x": -20, "y": -10, "w": 240, "h": 120, )"
          R"("mask": {"x": 0, "y": 0, "w": 200, "h": 100}}})"),
     {"desc_file.elements[0].image: warning: photo box 240 x 120 at (-20, -10) reaches past the "
      "200 x 100 page, so only its part on the page is drawn; move or shrink it unless that is "
      "meant"},
     0, 0},
    {"text box partly off",
     PAGE(R"({"text": {"text": "Hi", "src": "p.png", "x": 180, "y": 10, "w": 50, "h": 40}})"),
     {"desc_file.elements[0].text: warning: box 50 x 40 at (180, 10) reaches past the 200 x 100 "
      "page, so only its part on the page is drawn; move or shrink it unless that is meant"},
     0, 0},
    {"stretched photo",
     PAGE(R"({"image": {"src": "p.png", "x": 10, "y": 10, "w": 40, "h": 40, )"
          R"("mask": {"x": 10, "y": 10, "w": 40, "h": 40}}})"),
     {"desc_file.elements[0].image.src: warning: the 150 x 120 photo (upright) is stretched to "
      "its 40 x 40 box, 0.80 times as much across as down; to keep its aspect give the box \"h\": "
      "32 for this \"w\", unless the stretch is meant"},
     0, 0},
    {"turned by img_r into a box of its stored shape",
     PAGE(R"({"image": {"src": "p.png", "img_r": 1, )" BOX "}}"),
     {"desc_file.elements[0].image.src: warning: the 120 x 150 photo (upright) is stretched to "
      "its 50 x 40 box, 1.56 times as much across as down; to keep its aspect give the box \"h\": "
      "63 for this \"w\", unless the stretch is meant",
      "desc_file.elements[0].image.src: warning: the 120 x 150 photo (upright) prints at 120 "
      "pixels per inch in its 1.00 x 0.80 inch box, below 150, so it looks soft in print; give a "
      "larger photo or a smaller box"},
     0, 0},
    {"low effective resolution",
     PAGE(R"({"image": {"src": "p.png", "x": 10, "y": 10, "w": 100, "h": 80, )"
          R"("mask": {"x": 10, "y": 10, "w": 100, "h": 80}}})"),
     {"desc_file.elements[0].image.src: warning: the 150 x 120 photo (upright) prints at 75 pixels "
      "per inch in its 2.00 x 1.60 inch box, below 150, so it looks soft in print; give a larger "
      "photo or a smaller box"},
     0, 0},
    {"mask relative to its box",
     PAGE(R"({"image": {"src": "p.png", "x": 30, "y": 20, "w": 50, "h": 40, )"
          R"("mask": {"x": 0, "y": 0, "w": 50, "h": 40}}})"),
     {R"(desc_file.elements[0].image.mask: warning: window 50 x 40 at (0, 0) reaches outside its photo box 50 x 40 at (30, 20), so the photo is cut there; masks are page coordinates, not the box's: "mask": {"x": 30, "y": 20, "w": 50, "h": 40} unless the cut is meant)"},
     0, 0},
    {"mask wholly outside its box",
     PAGE(R"({"image": {"src": "p.png", "x": 100, "y": 50, "w": 50, "h": 40, )"
          R"("mask": {"x": 0, "y": 0, "w": 50, "h": 40}}})"),
     {R"(desc_file.elements[0].image.mask: error: window 50 x 40 at (0, 0) lies wholly outside its photo box 50 x 40 at (100, 50), so nothing is drawn; masks are page coordinates, not the box's: "mask": {"x": 100, "y": 50, "w": 50, "h": 40})"}},
    {"positions as fractions of the page",
     PAGE(R"({"image": {"src": "p.png", "x": 0.1, "y": 0.1, "w": 0.8, "h": 0.6, )"
          R"("mask": {"x": 0.1, "y": 0.1, "w": 0.8, "h": 0.6}}})"),
     {"desc_file.elements[0].image: error: photo box 1 x 1 at (0, 0) is under 2 pixels wide or "
      "high; sizes are whole page pixels, not fractions of the page: give x, y, w and h in pixels"}},
    {"page in millimetres",
     R"({"desc_file": {"w": 210, "h": 297}})",
     {"desc_file: warning: the 210 x 297 page prints at 17.8 x 25.1 mm at 300 dpi; w and h are "
      "page pixels, not millimetres: at 300 dpi, 210 x 297 mm is 2480 x 3508 pixels"},
     0, 0, 0, "{dir}/page.jpg", "300"},
    {"band as wide as most of its window",
     PAGE(R"({"image": {"src": "p.png", "rBorder": {"px": 30, "color": 255}, )" BOX "}}"),
     {"desc_file.elements[0].image.rBorder: error: a band of 30 pixels is drawn across the "
      "window's edge, 15 outside it and 15 inside, so it covers 80 x 70 pixels from (-5, -5) and "
      "leaves 20 x 10 of the photo; px is the band's width in page pixels: give a few, such as 20"}},
    {"band wider than its window",
     PAGE(R"({"image": {"src": "p.png", "rBorder": {"px": 2000}, )" BOX "}}"),
     {"desc_file.elements[0].image.rBorder: error: a band of 2000 does not fit the window 50 x 40 "
      "at (10, 10), so the image draws nothing; make the window wider and higher than px"}},
    {"empty background",
     PAGE(R"({"background": {"color": 0}})"),
     {"desc_file.elements[0].background: error: rectangle 0 x 0 at (0, 0) is empty, so nothing is "
      "drawn; give w and h of 1 or more"}},
    {"words without their picture",
     PAGE(R"({"text": {"text": "Hello", "x": 10, "y": 10, "w": 50, "h": 40}})"),
     {R"(desc_file.elements[0].text.src: error: no picture named; montaja draws no words, only a picture of them, so the element fails and no page is saved; name the picture of "Hello")"},
     1, 4, 1},
    {"a picture of words without the words",
     PAGE(R"({"text": {"src": "p.png", "x": 10, "y": 10, "w": 50, "h": 40}})"),
     {R"(desc_file.elements[0].text.text: error: no words, so nothing is drawn and "src" is not opened; give the words the picture shows)"}},
    {"image src missing",
     PAGE(R"({"image": {)" BOX "}}"),
     {"desc_file.elements[0].image.src: error: no picture named, so the element fails and no page "
      "is saved; name the photo"},
     1, 4, 1},
    {"image src empty",
     PAGE(R"({"image": {"src": "", )" BOX "}}"),
     {"desc_file.elements[0].image.src: error: no picture named, so the element fails and no page "
      "is saved; name the photo"},
     1, 4, 1},
    {"picture missing",
     PAGE(R"({"image": {"src": "nothere.jpg", )" BOX "}}"),
     {"desc_file.elements[0].image.src: error: {dir}/nothere.jpg: No such file or directory; the "
      "element fails and no page is saved: give a JPEG, PNG, BMP, TIFF or WebP picture that is "
      "there"},
     1, 4, 1},
    {"picture a folder",
     PAGE(R"({"background": {"src": "sub", "w": 9, "h": 9}})"),
     {"desc_file.elements[0].background.src: error: {dir}/sub: not a regular file but a "
      "directory; the element fails and no page is saved: give a JPEG, PNG, BMP, TIFF or WebP "
      "picture that is there"},
     1, 4, 1},
    {"barcode missing",
     ROOT_WITH(R"("barcode": "bar.png", )"),
     {"barcode: error: {dir}/bar.png: No such file or directory; the barcode strip stays white: "
      "give a JPEG, PNG, BMP, TIFF or WebP picture that is there"}},
    {"absolute picture name",
     PAGE(R"({"image": {"src": "/p.png", )" BOX "}}"),
     {R"(desc_file.elements[0].image.src: error: "/p.png" starts with a separator but is read from the job's folder, as {dir}//p.png; write the name relative to the job's folder)"}},
    {"HEIC without the switch",
     PAGE(R"({"image": {"src": "p.heic", )" BOX "}}"),
     {"desc_file.elements[0].image.src: error: {dir}/p.heic: not a JPEG, PNG, BMP, TIFF or WebP "
      "picture; HEIC and AVIF pictures are read with colour management on (\"colorManaged\": true "
      "or MONTAJA_COLOR_MANAGED=1); the element fails and no page is saved: give a JPEG, PNG, BMP, "
      "TIFF or WebP picture that is there"},
     1, 4, 1},
    {"HEIC with the switch", MANAGED(R"({"image": {"src": "p.heic", )" BOX "}}"), {}, 0, 0},
    {"text after the root object",
     "{\"desc_file\": {\"w\": 200, \"h\": 100}} // the page\n{\"desc_file\": {\"w\": 9}}",
     {"{job}: error: line 2, column 1: text after the job's root object, which montaja ignores; "
      "remove it, or merge it into the root object"}},
    {"output folder missing",
     PAGE(""),
     {"{dir}/nodir/page.jpg: error: the folder {dir}/nodir does not exist, so the page cannot be "
      "saved; create it first"},
     1, 4, 3, "{dir}/nodir/page.jpg"},
    // The output's format is a usage error before any check.
    {"output without a format",
     PAGE(""),
     {"{dir}/page: error: no image format for this file name; end it in .jpg"},
     1, 2, 2, "{dir}/page"},
    {"JSON syntax error",
     "{\"desc_file\": {\"w\": 200,\n  \"h\" 100}}",
     {"{job}: error: line 2, column 7: Missing ':' after object member name; the job file is not "
      "JSON: fix it there"},
     255, 4, 255},
    {"job file missing",
     nullptr,
     {"{job}: error: cannot read the job file: No such file or directory; give the path of a "
      "readable job file"},
     255, 4, 255},
};

// Replaces every occurrence of each placeholder, {job} with the job file's full path and {dir}
// with the temporary folder, searching again from the start after each replacement.
std::string expand(std::string text, const test::TempDir& dir) {
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"{job}", dir.file("job.json")},
        {"{dir}", dir.path()}}) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// Gives the full paths of everything under the folder, sub-folders included. Comparing two
// snapshots shows that nothing was created or removed, but not whether a file's bytes changed, so
// the old-page test reads OUTPUT's bytes separately.
std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path());
  return names;
}

// The pictures every mistaken job may name.
void writePictures(const test::TempDir& dir) {
  // cv::Mat takes rows first, so p.png is 150 wide by 120 high, the photo the messages call 150 x
  // 120. bleed.png is 720 x 360, the same 2 to 1 shape as the page and as the full-bleed box of
  // 240 x 120.
  test::writeImage(dir.file("p.png"), cv::Mat(120, 150, CV_8UC3, cv::Scalar(40, 120, 200)));
  test::writeImage(dir.file("bleed.png"), cv::Mat(360, 720, CV_8UC3, cv::Scalar(90, 20, 200)));
  // A HEIF file with HEVC compression, built by the support helper, 150 by 120, with sample values
  // computed from x, y and channel.
  const std::vector<unsigned char> heic =
      test::heifFile(heif_compression_HEVC, 150, 120, 8, false,
                     [](int x, int y, int c) { return x * 9 + y * 5 + c; });
  // An ASSERT in a void helper returns only from the helper, so the calling test goes on without
  // p.heic and sub.
  ASSERT_FALSE(heic.empty());
  test::writeBytes(dir.file("p.heic"), heic);
  // The folder that the picture-a-folder case names as its picture.
  fs::create_directory(dir.file("sub"));
}

// Builds the expected output: every line expanded and ended with a newline. An empty list gives
// the empty string.
std::string linesOf(const std::vector<const char*>& lines, const test::TempDir& dir) {
  std::string text;
  for (const char* line : lines) text += expand(line, dir) + "\n";
  return text;
}

// Each mistake three ways: --check prints its lines and writes nothing;
// --strict prints the same lines on standard error and composes only
// without an error; the default call composes as it always did.
TEST(CheckJob, EachMistakeHasItsSeverityLineAndStatusInEveryMode) {
  // Each mistake gets a fresh folder with the same pictures, so one case's page or job cannot
  // carry into the next.
  for (const Mistake& mistake : kMistakes) {
    SCOPED_TRACE(mistake.name);
    test::TempDir dir;
    writePictures(dir);
    if (mistake.job) test::writeBytes(dir.file("job.json"), std::string(mistake.job));
    // Taken after the pictures and job are written, so only what montaja adds or removes shows up.
    const std::set<std::string> before = folderEntries(dir.path());
    const std::string job = dir.file("job.json"), output = expand(mistake.output, dir);
    // --check gets the same output and dpi as the later calls, so output-path and resolution
    // findings agree. It must leave the folder as it found it and write nothing to standard error.
    const auto check = test::runMontaja({"--check", job, output, mistake.dpi});
    EXPECT_EQ(check.out, linesOf(mistake.lines, dir));
    EXPECT_EQ(check.status, mistake.status);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(folderEntries(dir.path()), before);

    const auto strict = test::runMontaja({"--strict", job, output, mistake.dpi});
    EXPECT_EQ(strict.status, mistake.strict) << strict.err;
    std::string strictPage;
    // On refusal the summary counts the expected lines that contain ": error: ". The
    // image-misspelled case has two such lines, so its summary ends with "2 errors under
    // --strict".
    if (mistake.strict == 4) {
      const auto errors = std::count_if(mistake.lines.begin(), mistake.lines.end(),
                                        [](const char* line) {
                                          return std::string(line).find(": error: ") !=
                                                 std::string::npos;
                                        });
      EXPECT_EQ(strict.out, "");
      EXPECT_EQ(strict.err, linesOf(mistake.lines, dir) + "montaja: " + job + ": " +
                                std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                                " under --strict, so nothing was composed; fix the job as the "
                                "lines above say\n");
      EXPECT_EQ(folderEntries(dir.path()), before);
    } else if (mistake.strict == 0) {
      // Warnings only: --strict prints the same lines on standard error and composes. Its page is
      // read and then removed, so the plain call below writes its own copy for a byte-for-byte
      // comparison.
      EXPECT_EQ(strict.err, linesOf(mistake.lines, dir));
      strictPage = test::readBytes(output);
      EXPECT_TRUE(fs::remove(output));
    }

    // With warnings alone, --strict composes the default call's page.
    const auto composed = test::runMontaja({job, output, mistake.dpi});
    // A case whose --strict status is neither 4 nor 0, such as the format usage error, arrives
    // here with strictPage empty and skips the comparison.
    EXPECT_EQ(composed.status, mistake.composed) << composed.err;
    if (mistake.strict == 0) EXPECT_EQ(test::readBytes(output), strictPage);
  }
}

// The job is page.json in the folder that MONTAJA_EXAMPLES names. It must check clean both with
// and without an output path, neither run may create the output, and the example folder's entries
// must stay unchanged.
TEST(CheckJob, TheExamplePageIsCleanAndNothingIsWritten) {
  test::TempDir dir;
  const std::string job = std::string(MONTAJA_EXAMPLES) + "/page.json";
  const std::set<std::string> examples = folderEntries(MONTAJA_EXAMPLES);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", job}, {"--check", job, dir.file("page.jpg")}}) {
    const auto run = test::runMontaja(args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(folderEntries(MONTAJA_EXAMPLES), examples);
}

// Usage errors: --check with no job, and with six arguments after it when the usage allows at most
// five.
TEST(CheckJob, UsageAndAJobNamedLikeTheOption) {
  test::TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, {"--check", "a.json", "b.jpg", "1", "2", "3", "4"}}) {
    const auto run = test::runMontaja(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "montaja: usage: montaja --check [--warnings-as-errors] JOB [OUTPUT [WORK_DPI "
              "[OUTPUT_DPI [RESAMPLE]]]]\n");
  }
  // Given with its folder, a job file called --check is composed.
  test::writeBytes(dir.file("--check"), std::string(PAGE("")));
  // The path starts with the folder, not with two dashes, so it is read as a job file rather than
  // as the option.
  const auto run = test::runMontaja({dir.path() + "/./--check", dir.file("page.jpg")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.file("page.jpg")));
}

// A full-bleed page: warnings, which --warnings-as-errors turns into a
// refusal under --check and --strict; an old page at OUTPUT stays as it was.
TEST(CheckJob, WarningsAsErrorsRefuseTheFullBleedPage) {
  test::TempDir dir;
  writePictures(dir);
  const std::string job = dir.file("job.json"), output = dir.file("page.jpg");
  test::writeBytes(job, std::string(PAGE(
                            R"({"image": {"src": "bleed.png", "x": -20, "y": -10, "w": 240, "h": 120, )"
                            R"("mask": {"x": 0, "y": 0, "w": 200, "h": 100}}})")));
  test::writeBytes(output, std::string("old page"));
  const std::set<std::string> before = folderEntries(dir.path());
  const std::string warning =
      "desc_file.elements[0].image: warning: photo box 240 x 120 at (-20, -10) reaches past the "
      "200 x 100 page, so only its part on the page is drawn; move or shrink it unless that is "
      "meant\n";
  // Once warnings count as errors, the single warning alone gives --check status 1.
  const auto check = test::runMontaja({"--check", "--warnings-as-errors", job, output, "50"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, warning);
  // The options come before the job in any order, and --proof=2 does not change the refusal. The
  // summary counts 0 errors and 1 warning taken as errors.
  const auto strict =
      test::runMontaja({"--warnings-as-errors", "--strict", "--proof=2", job, output, "50"});
  EXPECT_EQ(strict.status, 4);
  EXPECT_EQ(strict.err, warning + "montaja: " + job +
                            ": 0 errors and 1 warning taken as errors under --strict, so nothing "
                            "was composed; fix the job as the lines above say\n");
  // The folder's names and the old page's bytes both stay the same, so the refused run left the
  // existing OUTPUT untouched.
  EXPECT_EQ(folderEntries(dir.path()), before);
  EXPECT_EQ(test::readBytes(output), "old page");
}

// MONTAJA_STRICT takes MONTAJA_COLOR_MANAGED's values: 1 and true check
// first (a misspelled key refuses the page), 0, false and empty do not, and
// any other value is a usage error before anything is read.
TEST(CheckJob, StrictSwitchInTheEnvironment) {
  // --strict refuses a misspelled key but the plain call ignores it, so the exit status shows
  // whether the variable turned checking on.
  test::TempDir dir;
  test::writeBytes(dir.file("job.json"), std::string(PAGE_WITH(R"("elemnts": [])")));
  const struct {
    const char* value;
    int status;
    const char* lastLine;
  } cases[] = {
      {"1", 4, "under --strict, so nothing was composed"},
      {"true", 4, "under --strict, so nothing was composed"},
      {"0", 0, ""},
      {"false", 0, ""},
      {"", 0, ""},
      {"on", 2,
       "montaja: MONTAJA_STRICT=on: takes 1 or true (every call checked as with --strict), 0 or "
       "false (off)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MONTAJA_STRICT=") + c.value);
    // Removed on each round so the existence check at the end reflects only this value's run.
    fs::remove(dir.file("page.jpg"));
    setenv("MONTAJA_STRICT", c.value, 1);
    const auto run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")});
    // Unset right after the run so that later cases and tests see no leftover value.
    unsetenv("MONTAJA_STRICT");
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.lastLine), std::string::npos) << run.err;
    }
    // The page exists exactly when the status is 0; refused runs and usage-error runs write none.
    EXPECT_EQ(fs::exists(dir.file("page.jpg")), c.status == 0);
  }
}

// An unknown key of megabytes (a hostile job) is near no known key, and
// telling so takes no table as long as it: within a gigabyte and seconds.
TEST(CheckJob, AVeryLongUnknownKeyIsNearNoKnownKey) {
  test::TempDir dir;
  // 8 << 20 is 8388608 characters, an unknown root key of 8 MiB.
  const std::string key(8 << 20, 'w');
  test::writeBytes(dir.file("job.json"), "{\"" + key + R"(": 1, "desc_file": {"w": 200, "h": 100}})");
  // {1ULL << 30, 60} bounds the run; 1ULL << 30 is 1073741824 bytes, a gigabyte.
  const auto run = test::runMontaja({"--check", dir.file("job.json"), dir.file("page.jpg"), "50"},
                                    {1ULL << 30, 60});
  // The signal is printed so that a run killed at a limit can be told apart from one that only
  // returned a wrong status.
  EXPECT_EQ(run.status, 1) << "signal " << run.signal << "\n" << run.err;
  // The comparison sits inside EXPECT_TRUE so that a failure prints only the first 100 characters,
  // not 8 MiB. With no key close enough, the line lists every root key.
  EXPECT_TRUE(run.out == key + ": error: unknown key, ignored; the keys here are $schema, desc_file, "
                               "barcode, spineSize, spineLine, sideLine, cornerLineWidth, "
                               "cornerLineHeight, colorManaged\n")
      << run.out.substr(0, 100) << "...";
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.seconds, 20);
}

// A mistake the check finds is still composed as before: an unknown key is
// ignored, byte for byte, and a missing src fails the element.
TEST(CheckJob, ComposingAMistakenJobIsUnchanged) {
  // The opacity key is unknown, so the plain call ignores it: the page and standard output match
  // those of the same job without it, byte for byte.
  test::TempDir dir;
  writePictures(dir);
  test::writeBytes(dir.file("plain.json"),
                   std::string(PAGE(R"({"image": {"src": "p.png", )" BOX "}}")));
  test::writeBytes(dir.file("job.json"),
                   std::string(PAGE(R"({"image": {"src": "p.png", "opacity": 0.5, )" BOX "}}")));
  const auto plain = test::runMontaja({dir.file("plain.json"), dir.file("plain.jpg")});
  const auto mistaken = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(mistaken.status, 0);
  EXPECT_EQ(mistaken.out, plain.out);
  EXPECT_EQ(test::readBytes(dir.file("page.jpg")), test::readBytes(dir.file("plain.jpg")));
  // Without src the element fails: status 1, one line naming the job and the element's path, and
  // no page written.
  test::writeBytes(dir.file("nosrc.json"), std::string(PAGE(R"({"image": {)" BOX "}}")));
  const auto failed = test::runMontaja({dir.file("nosrc.json"), dir.file("nosrc.jpg")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "montaja: " + dir.file("nosrc.json") + ": desc_file.elements[0]: element failed\n");
  EXPECT_FALSE(fs::exists(dir.file("nosrc.jpg")));
}

}  // namespace
}  // namespace montaja
