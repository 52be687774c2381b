// montaja --check as a job's author meets it: one line per mistake on
// standard output, the status, and nothing written; composing stays as it was.

#include <gtest/gtest.h>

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
// 100 page. (tests/docs/schema_test.py validates every whole job the tests
// compose; these are mistaken on purpose.)
#define BOX R"("x": 10, "y": 10, "w": 50, "h": 40, "mask": {"x": 10, "y": 10, "w": 50, "h": 40})"
#define PAGE_WITH(keys) R"({"desc_file": {"w": 200, "h": 100, )" keys "}}"
#define PAGE(elements) PAGE_WITH(R"("elements": [)" elements "]")
#define MANAGED(elements) \
  R"({"colorManaged": true, "desc_file": {"w": 200, "h": 100, "elements": [)" elements "]}}"
#define ROOT_WITH(keys) "{" keys R"("desc_file": {"w": 200, "h": 100}})"

struct Mistake {
  const char* name;
  const char* job;
  std::vector<const char*> lines;  // standard output, "{dir}" and "{job}" replaced
  int status = 1;
  const char* output = "{dir}/page.jpg";
};

const Mistake kMistakes[] = {
    {"elements misspelled",
     PAGE_WITH(R"("elemnts": [])"),
     {R"(desc_file.elemnts: unknown key; did you mean "elements"?)"}},
    {"image misspelled",
     PAGE(R"({"imgae": {"src": "p.png", )" BOX "}}"),
     {R"(desc_file.elements[0].imgae: unknown key; did you mean "image"?)",
      R"(desc_file.elements[0]: no "background", "image", "text" or "decoration", so nothing is drawn; give it one)"}},
    {"barcode misspelled",
     ROOT_WITH(R"("barcod": "p.png", )"),
     {R"(barcod: unknown key; did you mean "barcode"?)"}},
    {"key a third longer than its own",
     PAGE(R"({"backgroundImage": {"color": 0}})"),
     {R"(desc_file.elements[0].backgroundImage: unknown key; did you mean "background"?)",
      R"(desc_file.elements[0]: no "background", "image", "text" or "decoration", so nothing is drawn; give it one)"}},
    {"opacity for alpha",
     PAGE(R"({"image": {"src": "p.png", "opacity": 0.5, )" BOX "}}"),
     {R"(desc_file.elements[0].image.opacity: unknown key; did you mean "alpha"?)"}},
    {"unknown key far from any",
     PAGE(R"({"decoration": {"src": "p.png", "x": 1, "y": 1, "w": 9, "h": 9, "zoom": 2}})"),
     {"desc_file.elements[0].decoration.zoom: unknown key, ignored; the keys here are src, x, y, "
      "w, h, r, alpha, see"}},
    {"image without mask",
     PAGE(R"({"image": {"src": "p.png", "x": 10, "y": 10, "w": 50, "h": 40}})"),
     {R"(desc_file.elements[0].image: no "mask", so the photo is loaded but not drawn; add the window it shows through, "mask": {"x": 10, "y": 10, "w": 50, "h": 40} for the whole photo)"}},
    {"alpha 90",
     PAGE(R"({"image": {"src": "p.png", "alpha": 90, )" BOX "}}"),
     {"desc_file.elements[0].image.alpha: 90 is above 1, so it draws fully opaque; opacities run "
      "from 0 to 1 (0.9 for 90 %)"}},
    {"colour as a string",
     PAGE(R"({"background": {"color": "#ffffff", "w": 200, "h": 100}})"),
     {"desc_file.elements[0].background.color: expected a number; write the colour 0xRRGGBB as a "
      "decimal integer (white 16777215)"}},
    {"img_r out of range",
     PAGE(R"({"image": {"src": "p.png", "img_r": 4, )" BOX "}}"),
     {"desc_file.elements[0].image.img_r: 4 is not a quarter turn; give 0, 1, 2 or 3"}},
    {"element off the page",
     PAGE(
         R"({"image": {"src": "p.png", "x": 300, "y": 10, "w": 50, "h": 40, "mask": {"x": 300, "y": 10, "w": 50, "h": 40}}})"),
     {"desc_file.elements[0].image: photo box 50 x 40 at (300, 10) lies wholly off the 200 x 100 "
      "page, so nothing is drawn; move it onto the page",
      "desc_file.elements[0].image.mask: window 50 x 40 at (300, 10) lies wholly off the 200 x 100 "
      "page, so nothing is drawn; move it onto the page"}},
    {"box turned past the edge",
     PAGE(R"({"decoration": {"src": "p.png", "x": 10, "y": 10, "w": 50, "h": 40, "r": 200}})"),
     {"desc_file.elements[0].decoration: box 50 x 40 at (10, 10) reaches past the 200 x 100 page, "
      "so only its part on the page is drawn; move or shrink it unless that is meant"}},
    {"empty background",
     PAGE(R"({"background": {"color": 0}})"),
     {"desc_file.elements[0].background: rectangle 0 x 0 at (0, 0) is empty, so nothing is drawn; "
      "give w and h of 1 or more"}},
    {"words without their picture",
     PAGE(R"({"text": {"text": "Hello", "x": 10, "y": 10, "w": 50, "h": 40}})"),
     {R"(desc_file.elements[0].text.src: no picture named; montaja draws no words, only a picture of them, so the element fails and no page is saved; name the picture of "Hello")"}},
    {"a picture of words without the words",
     PAGE(R"({"text": {"src": "p.png", "x": 10, "y": 10, "w": 50, "h": 40}})"),
     {R"(desc_file.elements[0].text.text: no words, so nothing is drawn and "src" is not opened; give the words the picture shows)"}},
    {"image src missing",
     PAGE(R"({"image": {)" BOX "}}"),
     {"desc_file.elements[0].image.src: no picture named, so the element fails and no page is "
      "saved; name the photo"}},
    {"image src empty",
     PAGE(R"({"image": {"src": "", )" BOX "}}"),
     {"desc_file.elements[0].image.src: no picture named, so the element fails and no page is "
      "saved; name the photo"}},
    {"picture missing",
     PAGE(R"({"image": {"src": "nothere.jpg", )" BOX "}}"),
     {"desc_file.elements[0].image.src: {dir}/nothere.jpg: No such file or directory; the element "
      "fails and no page is saved: give a JPEG, PNG, BMP, TIFF or WebP picture that is there"}},
    {"picture a folder",
     PAGE(R"({"background": {"src": "sub", "w": 9, "h": 9}})"),
     {"desc_file.elements[0].background.src: {dir}/sub: not a regular file but a directory; the "
      "element fails and no page is saved: give a JPEG, PNG, BMP, TIFF or WebP picture that is "
      "there"}},
    {"barcode missing",
     ROOT_WITH(R"("barcode": "bar.png", )"),
     {"barcode: {dir}/bar.png: No such file or directory; the barcode strip stays white: give a "
      "JPEG, PNG, BMP, TIFF or WebP picture that is there"}},
    {"absolute picture name",
     PAGE(R"({"image": {"src": "/p.png", )" BOX "}}"),
     {R"(desc_file.elements[0].image.src: "/p.png" starts with a separator but is read from the job's folder, as {dir}//p.png; write the name relative to the job's folder)"}},
    {"HEIC without the switch",
     PAGE(R"({"image": {"src": "p.heic", )" BOX "}}"),
     {"desc_file.elements[0].image.src: {dir}/p.heic: not a JPEG, PNG, BMP, TIFF or WebP picture; "
      "HEIC and AVIF pictures are read with colour management on (\"colorManaged\": true or "
      "MONTAJA_COLOR_MANAGED=1); the element fails and no page is saved: give a JPEG, PNG, BMP, "
      "TIFF or WebP picture that is there"}},
    {"HEIC with the switch", MANAGED(R"({"image": {"src": "p.heic", )" BOX "}}"), {}, 0},
    {"output folder missing",
     PAGE(""),
     {"{dir}/nodir/page.jpg: the folder {dir}/nodir does not exist, so the page cannot be saved; "
      "create it first"},
     1,
     "{dir}/nodir/page.jpg"},
    {"output without a format",
     PAGE(""),
     {"{dir}/page: no image format for this file name; end it in .jpg"},
     1,
     "{dir}/page"},
    {"JSON syntax error",
     "{\"desc_file\": {\"w\": 200,\n  \"h\" 100}}",
     {"{job}: line 2, column 7: Missing ':' after object member name; the job file is not JSON: "
      "fix it there"},
     255},
    {"job file missing",
     nullptr,
     {"{job}: cannot read the job file: No such file or directory; give the path of a readable job "
      "file"},
     255},
};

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

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path());
  return names;
}

// The pictures every mistaken job may name.
void writePictures(const test::TempDir& dir) {
  test::writeImage(dir.file("p.png"), cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 120, 200)));
  const std::vector<unsigned char> heic =
      test::heifFile(heif_compression_HEVC, 16, 16, 8, false,
                     [](int x, int y, int c) { return x * 9 + y * 5 + c; });
  ASSERT_FALSE(heic.empty());
  test::writeBytes(dir.file("p.heic"), heic);
  fs::create_directory(dir.file("sub"));
}

TEST(CheckJob, EachMistakeHasItsLineAndStatusAndNothingIsWritten) {
  for (const Mistake& mistake : kMistakes) {
    SCOPED_TRACE(mistake.name);
    test::TempDir dir;
    writePictures(dir);
    if (mistake.job) test::writeBytes(dir.file("job.json"), std::string(mistake.job));
    const std::set<std::string> before = folderEntries(dir.path());
    const auto run =
        test::runMontaja({"--check", dir.file("job.json"), expand(mistake.output, dir)});
    std::string expected;
    for (const char* line : mistake.lines) expected += expand(line, dir) + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, mistake.status);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folderEntries(dir.path()), before);
  }
}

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

TEST(CheckJob, UsageAndAJobNamedLikeTheOption) {
  test::TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, {"--check", "a.json", "b.jpg", "c"}}) {
    const auto run = test::runMontaja(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "montaja: usage: montaja --check JOB [OUTPUT]\n");
  }
  // Given with its folder, a job file called --check is composed.
  test::writeBytes(dir.file("--check"), std::string(PAGE("")));
  const auto run = test::runMontaja({dir.path() + "/./--check", dir.file("page.jpg")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.file("page.jpg")));
}

// An unknown key of megabytes (a hostile job) is near no known key, and
// telling so takes no table as long as it: within a gigabyte and seconds.
TEST(CheckJob, AVeryLongUnknownKeyIsNearNoKnownKey) {
  test::TempDir dir;
  const std::string key(8 << 20, 'w');
  test::writeBytes(dir.file("job.json"), "{\"" + key + R"(": 1, "desc_file": {"w": 200, "h": 100}})");
  const auto run = test::runMontaja({"--check", dir.file("job.json")}, {1ULL << 30, 60});
  EXPECT_EQ(run.status, 1) << "signal " << run.signal << "\n" << run.err;
  EXPECT_TRUE(run.out == key + ": unknown key, ignored; the keys here are $schema, desc_file, "
                               "barcode, spineSize, spineLine, sideLine, cornerLineWidth, "
                               "cornerLineHeight, colorManaged\n")
      << run.out.substr(0, 100) << "...";
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.seconds, 20);
}

// A mistake the check finds is still composed as before: an unknown key is
// ignored, byte for byte, and a missing src fails the element.
TEST(CheckJob, ComposingAMistakenJobIsUnchanged) {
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
  test::writeBytes(dir.file("nosrc.json"), std::string(PAGE(R"({"image": {)" BOX "}}")));
  const auto failed = test::runMontaja({dir.file("nosrc.json"), dir.file("nosrc.jpg")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "montaja: " + dir.file("nosrc.json") + ": desc_file.elements[0]: element failed\n");
  EXPECT_FALSE(fs::exists(dir.file("nosrc.jpg")));
}

}  // namespace
}  // namespace montaja
