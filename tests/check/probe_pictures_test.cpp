// montaja --probe: what a composition would take from each picture's header
// (its upright size, orientation, format, depth, colour model and profile),
// or the line montaja refuses it with; one line of JSON a picture.

#include "compose/check/probe_pictures.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "tests/support/exif_bytes.h"
#include "tests/support/heif_samples.h"
#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"
#include "tests/support/test_profiles.h"

namespace montaja {
namespace {

// Gives the encoded JPEG bytes as a string, carrying no EXIF of their own, so the only orientation
// a case gets is the APP1 segment spliced in afterwards.
std::string jpegOf(const cv::Mat& picture) {
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", picture, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A Display P3 profile that names itself in more than ASCII.
test::Bytes namedProfile() {
  const test::Bytes p3 = test::displayP3();
  // Little CMS takes the size as cmsUInt32Number, hence the cast; the profile is read from the
  // saved Display P3 bytes so that only its description changes.
  test::Profile profile(cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size())));
  // A one-entry multi-localized text for en-US replaces the description, and the probe must report
  // that name in the "profile" field, non-ASCII characters included.
  cmsMLU* name = cmsMLUalloc(nullptr, 1);
  cmsMLUsetWide(name, "en", "US", L"\u00C9cran P3 \u6D77");
  cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, name);
  cmsMLUfree(name);
  return test::saved(profile);
}

std::string written(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

TEST(ProbePictures, TellsWhatACompositionTakes) {
  test::TempDir dir;
  // The photo is 6 rows by 9 columns. Under EXIF orientation 6, a quarter turn, the upright size
  // becomes 6 wide and 9 high. Under orientation 2, a mirror, it stays 9 x 6.
  const cv::Mat photo(6, 9, CV_8UC3, cv::Scalar(40, 120, 200));
  test::writeBytes(dir.file("turned.jpg"),
                   test::insertApp1(jpegOf(photo), test::orientationPayload(true, 6)));
  test::writeBytes(dir.file("mirrored.jpg"),
                   test::insertApp1(jpegOf(photo), test::orientationPayload(false, 2)));
  // A single-channel 16-bit PNG, expected as colour "grey" at depth 16.
  test::writeImage(dir.file("deep.png"), cv::Mat(5, 7, CV_16UC1, cv::Scalar(300)));
  test::writeImage(dir.file("plain.tif"), photo);
  // Any sample values serve; the HEIF cases check only header facts.
  const auto sample = [](int x, int y, int c) { return x * 9 + y * 5 + c; };
  // A 10-bit 16 x 8 HEIC that carries the renamed profile; it is probed twice, with and without
  // colour management.
  test::writeBytes(dir.file("p3.heic"), test::heifFile(heif_compression_HEVC, 16, 8, 10, false,
                                                       sample, nullptr, namedProfile()));
  // Rotated 90 degrees by its HEIF transform, the 16 x 8 picture is expected as 8 wide and 16 high
  // with orientation 1, so the turn is folded into the size.
  test::writeBytes(dir.file("turned.heic"),
                   test::heifFile(heif_compression_HEVC, 16, 8, 8, false, sample, nullptr, {}, {},
                                  heif_orientation_rotate_90_cw));
  // Only a GIF signature and a 1 x 1 size, ten bytes in all; the format alone earns the refusal.
  test::writeBytes(dir.file("anim.gif"), std::string("GIF89a\x01\x00\x01\x00", 10));
  // A refused picture gives just "picture" and "refused". "missing.jpg" is never written, so its
  // refusal ends in the system's error text.
  const struct {
    const char* name;
    bool colourManaged;
    const char* json;  // "{dir}" is the folder
  } cases[] = {
      {"turned.jpg", false,
       R"({"colour":"RGB","depth":8,"format":"JPEG","height":9,"orientation":6,"picture":"{dir}/turned.jpg","profile":null,"width":6})"},
      {"mirrored.jpg", false,
       R"({"colour":"RGB","depth":8,"format":"JPEG","height":6,"orientation":2,"picture":"{dir}/mirrored.jpg","profile":null,"width":9})"},
      {"deep.png", false,
       R"({"colour":"grey","depth":16,"format":"PNG","height":5,"orientation":1,"picture":"{dir}/deep.png","profile":null,"width":7})"},
      {"plain.tif", false,
       R"({"colour":"RGB","depth":8,"format":"TIFF","height":6,"orientation":1,"picture":"{dir}/plain.tif","profile":null,"width":9})"},
      {"p3.heic", true,
       "{\"colour\":\"RGB\",\"depth\":10,\"format\":\"HEIF\",\"height\":8,\"orientation\":1,"
       "\"picture\":\"{dir}/p3.heic\",\"profile\":\"\xC3\x89" "cran P3 \xE6\xB5\xB7\",\"width\":16}"},
      {"turned.heic", true,
       R"({"colour":"RGB","depth":8,"format":"HEIF","height":16,"orientation":1,"picture":"{dir}/turned.heic","profile":null,"width":8})"},
      {"p3.heic", false,
       R"j({"picture":"{dir}/p3.heic","refused":"montaja: {dir}/p3.heic: not a JPEG, PNG, BMP, TIFF or WebP picture; HEIC and AVIF pictures are read with colour management on (\"colorManaged\": true or MONTAJA_COLOR_MANAGED=1)"})j"},
      {"anim.gif", false,
       R"({"picture":"{dir}/anim.gif","refused":"montaja: {dir}/anim.gif: GIF pictures are not accepted"})"},
      {"missing.jpg", false,
       R"({"picture":"{dir}/missing.jpg","refused":"montaja: {dir}/missing.jpg: No such file or directory"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.json;
    // Each search starts again from the front, and 5 is the length of "{dir}", so every
    // placeholder is replaced by the temporary folder.
    for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
      expected.replace(at, 5, dir.path());
    }
    PictureOptions options;
    options.colorManaged = c.colourManaged;
    // The written text is compared, not the value, so key order, escaping and the UTF-8 bytes all
    // count.
    EXPECT_EQ(written(probePicture(dir.file(c.name), options)), expected);
  }
}

// The command: a line of JSON for each picture in order, any name's bytes
// included; status 0 when all can be used, 1 when one is refused, 2 for none.
TEST(ProbePictures, TheCommandWritesOneJsonLineAPicture) {
  test::TempDir dir;
  test::writeImage(dir.file("a.png"), cv::Mat(5, 7, CV_8UC3, cv::Scalar(1, 2, 3)));
  // The name holds bytes that JSON must escape: a control character, a quote and a backslash.
  const std::string odd = dir.file("\xBA\xA3\x1B\"\\.png");  // code page 936, ESC, quote
  test::writeImage(odd, cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
  const struct {
    std::vector<std::string> pictures;
    int status;
    // Widths are kept as strings because jsoncpp's asString renders an integer in decimal, e.g. 7
    // as "7".
    std::vector<const char*> widths;  // "refused" for a refused picture
  } cases[] = {
      {{dir.file("a.png"), odd}, 0, {"7", "4"}},
      {{dir.file("a.png"), dir.file("none.png"), dir.file("a.png")}, 1, {"7", "refused", "7"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--probe"};
    arguments.insert(arguments.end(), c.pictures.begin(), c.pictures.end());
    const test::RunResult run = test::runMontaja(arguments);
    EXPECT_EQ(run.status, c.status);
    // Even when a picture is refused, stderr stays empty, because the refusal travels on stdout in
    // that picture's JSON line.
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      // Stops before c.widths is indexed past its end when the command prints extra lines.
      ASSERT_LT(count, c.widths.size()) << run.out;
      Json::Value value;
      Json::CharReaderBuilder strict;
      // With a strict reader, a line parses only if it is strict JSON, so a raw quote or backslash
      // from the odd name would fail here.
      Json::CharReaderBuilder::strictMode(&strict.settings_);
      const std::unique_ptr<Json::CharReader> reader(strict.newCharReader());
      std::string errors;
      ASSERT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors))
          << errors << line;
      const std::string width = c.widths[count];
      EXPECT_EQ(width == "refused" ? value["refused"].isString() : value["width"].asString() == width,
                true)
          << line;
    }
    // Every picture needs its own line. In the second case the picture after the refused one still
    // gets its line, so probing goes on past a refusal.
    EXPECT_EQ(count, c.widths.size());
  }
  // With no pictures given, the usage line goes to stderr and the status is 2.
  const test::RunResult none = test::runMontaja({"--probe"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "montaja: usage: montaja --probe PICTURE...\n");
}

}  // namespace
}  // namespace montaja
