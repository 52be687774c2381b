// montaja loads the image library's general codecs from montaja-codecs.so
// beside it, only when a picture or an output name needs them. Copied alone
// into a folder, it still composes JPEG and PNG pages byte for byte as the
// full build does; what needs the codecs fails as an undecodable picture, a
// refused output name or an unencodable page, saying why, never a crash.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "compose/base/log_line.h"
#include "tests/support/codec_samples.h"
#include "tests/support/heif_samples.h"
#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

std::string fullBinary() {
  const char* binary = std::getenv("MONTAJA_BINARY");
  return binary ? binary : "";
}

// A TIFF the library's decoder refuses with a warning of its own: 3 samples
// a pixel stored as separated (CMYK) colour. 4 x 4 pixels, uncompressed.
std::string separatedTiff() {
  const std::string header("II*\0\x40\0\0\0", 8);  // directory at 64
  const std::string pixels(48, '\x40');
  const std::string bitsPerSample("\x08\0\x08\0\x08\0\0\0", 8);  // at 56
  const std::string directory(
      "\x0A\0"                              // ten entries
      "\x00\x01\x03\0\x01\0\0\0\x04\0\0\0"  // width 4
      "\x01\x01\x03\0\x01\0\0\0\x04\0\0\0"  // height 4
      "\x02\x01\x03\0\x03\0\0\0\x38\0\0\0"  // bits per sample at 56
      "\x03\x01\x03\0\x01\0\0\0\x01\0\0\0"  // no compression
      "\x06\x01\x03\0\x01\0\0\0\x05\0\0\0"  // photometric: separated
      "\x11\x01\x04\0\x01\0\0\0\x08\0\0\0"  // strip at 8
      "\x15\x01\x03\0\x01\0\0\0\x03\0\0\0"  // 3 samples a pixel
      "\x16\x01\x03\0\x01\0\0\0\x04\0\0\0"  // 4 rows a strip
      "\x17\x01\x04\0\x01\0\0\0\x30\0\0\0"  // 48 bytes
      "\x1C\x01\x03\0\x01\0\0\0\x01\0\0\0"  // contiguous samples
      "\0\0\0\0",
      126);
  return header + pixels + bitsPerSample + directory;
}

std::string imageElement(const std::string& source, int x) {
  return R"({"image": {"src": ")" + source + R"(", "x": )" + std::to_string(x) +
         R"(, "y": 10, "w": 60, "h": 50, "r": 7}})";
}

struct NeedsCodecs {
  const char* name;
  const char* picture;  // the page's one picture; nullptr: no picture
  const char* output;
  int aloneStatus;
  const char* aloneErr;  // {pic}, {out}, {job} and {reason} are replaced
  int fullStatus;
  const char* fullErr;
};

const char* const kElementFailed = "montaja: {job}: desc_file.elements[0]: element failed\n";

const NeedsCodecs kNeedsCodecs[] = {
    {"BMP picture", "p.bmp", "page.jpg", 1, "montaja: {pic}: {reason}\n", 0, ""},
    {"TIFF picture", "p.tif", "page.jpg", 1, "montaja: {pic}: {reason}\n", 0, ""},
    {"WebP picture", "p.webp", "page.jpg", 1, "montaja: {pic}: {reason}\n", 0, ""},
    {"PNG output", nullptr, "page.png", 2,
     "montaja: {out}: {reason}\nmontaja: {out}: no image format for this file name\n", 0, ""},
    {"output without extension", nullptr, "page", 2,
     "montaja: {out}: {reason}\nmontaja: {out}: no image format for this file name\n", 2,
     "montaja: {out}: no image format for this file name\n"},
    // A name with a format only in a folder's name has none of its own:
    // refused before anything is composed, as the name alone would be.
    {"JPEG folder name", nullptr, "out.jpg/page", 2,
     "montaja: {out}: {reason}\nmontaja: {out}: no image format for this file name\n", 2,
     "montaja: {out}: no image format for this file name\n"},
    {"PNG folder name", nullptr, "out.png/page", 2,
     "montaja: {out}: {reason}\nmontaja: {out}: no image format for this file name\n", 2,
     "montaja: {out}: no image format for this file name\n"},
};

class MontajaAlone : public testing::Test {
 protected:
  void SetUp() override {
    full_ = fullBinary();
    ASSERT_FALSE(full_.empty()) << "MONTAJA_BINARY is not set";
    alone_ = programs_.file("montaja");
    fs::copy_file(full_, alone_);
    reason_ =
        "the image library's codecs cannot be loaded: " + programs_.file("montaja-codecs.so") +
        ": cannot open shared object file: No such file or directory";

    test::JpegOptions photo, grey;
    grey.stored = JCS_GRAYSCALE;
    test::PngOptions shape, deep;
    shape.colourType = PNG_COLOR_TYPE_RGBA;
    deep.colourType = PNG_COLOR_TYPE_GRAY;
    deep.bitDepth = 16;
    test::writeBytes(dir_.file("photo.jpg"), test::jpegFile(photo, 1));
    test::writeBytes(dir_.file("grey.jpg"), test::jpegFile(grey, 2));
    test::writeBytes(dir_.file("shape.png"), test::pngFile(shape, 3));
    test::writeBytes(dir_.file("deep.png"), test::pngFile(deep, 4));
    const cv::Mat picture(20, 30, CV_8UC3, cv::Scalar(40, 90, 200));
    for (const char* name : {"p.bmp", "p.tif", "p.webp"})
      test::writeImage(dir_.file(name), picture);
    test::writeBytes(dir_.file("separated.tif"), separatedTiff());
  }

  // Writes job.json with one image element per picture; returns its path.
  std::string job(const std::vector<std::string>& pictures) const {
    std::string elements;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      elements += (i ? "," : "") + imageElement(pictures[i], 10 + 70 * static_cast<int>(i));
    }
    test::writeBytes(dir_.file("job.json"),
                     R"({"desc_file": {"w": 300, "h": 80, "elements": [)" + elements + "]}}");
    return dir_.file("job.json");
  }

  // The copy alone fails as the row says, where the full build does as it says.
  void expectFailureSayingWhy(const NeedsCodecs& row) const;

  test::TempDir programs_, dir_;
  std::string full_, alone_, reason_;
};

TEST_F(MontajaAlone, ComposesJpegAndPngPagesAsTheFullBuild) {
  const std::string jobPath = job({"photo.jpg", "grey.jpg", "shape.png", "deep.png"});
  const test::RunResult full = test::runMontaja({jobPath, dir_.file("full.jpg")});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string page = test::readBytes(dir_.file("full.jpg"));
  fs::create_directory(dir_.file("out.d"));
  // Every form of JPEG name the direct encoder takes.
  for (const std::string name : {"page.jpg", "PAGE.JPEG", "page.Jpe", "out.d/page.jpg"}) {
    SCOPED_TRACE(name);
    const test::RunResult alone = test::runMontajaAt(alone_, {jobPath, dir_.file(name)});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, full.out);
    EXPECT_EQ(alone.err, full.err);
    EXPECT_TRUE(test::readBytes(dir_.file(name)) == page);
  }
}

std::string replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, value] : names) {
    for (auto at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

void MontajaAlone::expectFailureSayingWhy(const NeedsCodecs& row) const {
  const std::string jobPath = row.picture ? job({row.picture}) : job(std::vector<std::string>());
  const std::string pic = row.picture ? dir_.file(row.picture) : "";
  const std::string out = dir_.file(row.output);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"{pic}", pic}, {"{out}", out}, {"{job}", jobPath}, {"{reason}", reason_}};

  const test::RunResult alone = test::runMontajaAt(alone_, {jobPath, out});
  EXPECT_EQ(alone.status, row.aloneStatus) << "signal " << alone.signal;
  const std::string failed = row.picture ? replaced(kElementFailed, names) : "";
  EXPECT_EQ(alone.err, replaced(row.aloneErr, names) + failed);
  EXPECT_EQ(alone.out, row.picture ? pic + "\n" + logtext::kLoadFailed + "\n" : "");
  EXPECT_FALSE(fs::exists(out));

  const test::RunResult full = test::runMontaja({jobPath, out});
  EXPECT_EQ(full.status, row.fullStatus) << "signal " << full.signal;
  EXPECT_EQ(full.err, replaced(row.fullErr, names));
  EXPECT_EQ(fs::exists(out), row.fullStatus == 0);
  fs::remove(out);
}

// Without its module, or with a module of another build beside it.
TEST_F(MontajaAlone, WhatNeedsTheCodecsFailsSayingWhy) {
  // Built beside montaja from the same sources, with another identity.
  const fs::path foreign = fs::path(full_).parent_path() / "montaja-codecs-foreign.so";
  const std::string module = programs_.file("montaja-codecs.so");
  for (const bool foreignModule : {false, true}) {
    if (foreignModule) {
      fs::copy_file(foreign, module);
      reason_ = "the image library's codecs cannot be loaded: " + module +
                " is from another build of montaja";
    }
    for (const NeedsCodecs& row : kNeedsCodecs) {
      SCOPED_TRACE(std::string(row.name) + (foreignModule ? ", foreign module" : ", no module"));
      expectFailureSayingWhy(row);
    }
  }
}

// HEIF reading is a module's of its own, montaja-heif.so: libheif and its
// codecs are large, and a HEIF page need not load the image library's.
TEST_F(MontajaAlone, HeifPicturesNeedTheirModule) {
  const std::vector<unsigned char> heic =
      test::heifFile(heif_compression_HEVC, 32, 24, 8, false, [](int x, int, int c) {
        return c == 0 ? x * 8 : 90;
      });
  test::writeBytes(dir_.file("photo.heic"), std::string(heic.begin(), heic.end()));
  test::writeBytes(dir_.file("job.json"),
                   R"({"colorManaged": true, "desc_file": {"w": 80, "h": 60, "elements": [)" +
                       imageElement("photo.heic", 10) + "]}}");
  const std::string jobPath = dir_.file("job.json"), out = dir_.file("page.jpg");
  const test::RunResult full = test::runMontaja({jobPath, out});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.err, "");
  const test::RunResult alone = test::runMontajaAt(alone_, {jobPath, out});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, "montaja: " + dir_.file("photo.heic") +
                           ": the HEIF codecs cannot be loaded: " + programs_.file("montaja-heif.so") +
                           ": cannot open shared object file: No such file or directory\n" +
                           "montaja: " + jobPath + ": desc_file.elements[0]: element failed\n");
  // Beside montaja alone, the HEIF module reads the page without the image
  // library's codecs.
  const fs::path built = fs::path(full_).parent_path() / "montaja-heif.so";
  fs::copy_file(built, programs_.file("montaja-heif.so"));
  const test::RunResult withHeif = test::runMontajaAt(alone_, {jobPath, dir_.file("alone.jpg")});
  EXPECT_EQ(withHeif.status, 0) << withHeif.err;
  EXPECT_EQ(withHeif.out, full.out);
  EXPECT_TRUE(test::readBytes(dir_.file("alone.jpg")) == test::readBytes(out));
}

TEST_F(MontajaAlone, AModuleThatIsNoLibraryIsReportedNotRun) {
  test::writeBytes(programs_.file("montaja-codecs.so"), std::string(4096, 'x'));
  const std::string jobPath = job({"p.bmp"});
  const test::RunResult run = test::runMontajaAt(alone_, {jobPath, dir_.file("page.jpg")});
  EXPECT_EQ(run.status, 1) << "signal " << run.signal;
  EXPECT_EQ(run.err, "montaja: " + dir_.file("p.bmp") +
                         ": the image library's codecs cannot be loaded: " +
                         programs_.file("montaja-codecs.so") + ": invalid ELF header\n" +
                         "montaja: " + jobPath + ": desc_file.elements[0]: element failed\n");
}

// The module's codecs log through the executable's own opencv_core, which
// montaja has silenced: the library's warning about this picture, which it
// writes at its default level, never reaches the console.
TEST_F(MontajaAlone, TheLibrarysWarningsStaySilentThroughTheModule) {
  const std::string tiff = separatedTiff();
  const test::ChildResult library = test::runInChild([&] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_WARNING);
    const cv::Mat bytes(1, static_cast<int>(tiff.size()), CV_8U, const_cast<char*>(tiff.data()));
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED).empty() ? 0 : 1;
  });
  EXPECT_EQ(library.status, 0);
  EXPECT_NE(library.err.find("TIFFRGBAImageOK"), std::string::npos) << library.err;

  const std::string jobPath = job({"separated.tif"});
  const test::RunResult run = test::runMontaja({jobPath, dir_.file("page.jpg")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "montaja: " + jobPath + ": desc_file.elements[0]: element failed\n");
}

TEST(MontajaExecutable, DoesNotNeedTheLibrarysCodecs) {
  const std::string binary = fullBinary();
  ASSERT_FALSE(binary.empty()) << "MONTAJA_BINARY is not set";
  const test::ChildResult readelf = test::runInChild([&] {
    execlp("readelf", "readelf", "--dynamic", binary.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_EQ(readelf.status, 0) << readelf.err;
  EXPECT_NE(readelf.out.find("Shared library: [libopencv_core.so"), std::string::npos)
      << readelf.out;
  EXPECT_EQ(readelf.out.find("libopencv_imgcodecs"), std::string::npos) << readelf.out;
}

}  // namespace
}  // namespace montaja
