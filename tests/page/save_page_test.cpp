/*
 * Checks the page saver from outside: the saved size derived from work and output resolution, JPEG
 * encoding at quality 96, and the JFIF density record in bytes 13 to 17, which patchJfifDensity
 * leaves alone in a file that is not JFIF.
 */
#include "compose/page/save_page.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/test_files.h"

namespace montaja {
namespace {

// At 300 to 150 dpi, 2481 gives 1240.5, kept at the even 1240, and 3509 gives 1754; at 100 dpi, 10
// by 5 gives 3.33 and 1.67, rounded to 3 and 2; resample 0 or 2 keeps the canvas size.
TEST(SavePage, ResampledSizeRoundsHalvesToEven) {
  struct Case {
    int work, output, resample;
    cv::Size canvas, saved;
  } cases[] = {
      {300, 150, 1, {2481, 3509}, {1240, 1754}},
      {300, 150, 0, {2481, 3509}, {2481, 3509}},
      {300, 150, 2, {2481, 3509}, {2481, 3509}},
      {300, 300, 1, {2481, 3509}, {2481, 3509}},
      {150, 300, 1, {2481, 3509}, {4962, 7018}},
      {300, 100, 1, {10, 5}, {3, 2}},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.workDpi = c.work;
    settings.outputDpi = c.output;
    settings.resampleOutput = c.resample;
    EXPECT_EQ(outputPageSize(c.canvas, settings), c.saved) << c.work << " " << c.output;
  }
}

TEST(SavePage, DensityRecordDeclaresTheOutputResolution) {
  // Byte 13 is the JFIF unit (1, dots per inch), then horizontal and vertical density, high byte
  // first: 300 is 0x012C, and 70000 keeps only its low 16 bits, 0x1170.
  const std::pair<int, std::vector<unsigned char>> cases[] = {
      {300, {1, 0x01, 0x2C, 0x01, 0x2C}},
      {72, {1, 0x00, 0x48, 0x00, 0x48}},
      {70000, {1, 0x11, 0x70, 0x11, 0x70}},
  };
  const cv::Mat page(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
  for (const auto& [dpi, record] : cases) {
    RunSettings settings;
    settings.outputDpi = dpi;
    settings.resampleOutput = 0;
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(encodePage(page, "out.jpg", settings, bytes, error)) << error;
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 13, bytes.begin() + 18), record) << dpi;
  }
}

TEST(SavePage, OnlyJfifFilesArePatched) {
  const cv::Mat page(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
  std::vector<unsigned char> png;
  ASSERT_TRUE(cv::imencode(".png", page, png));
  std::vector<unsigned char> patched = png;
  patchJfifDensity(patched, 72);
  EXPECT_EQ(patched, png);
}

// The expected bytes are the 40 by 30 page cubically halved to 20 by 15, so default settings halve
// a 150 dpi output, and an upper-case extension in a dotted folder still selects JPEG.
TEST(SavePage, JpegIsQuality96AtTheResampledSize) {
  cv::Mat page(30, 40, CV_8UC3);
  cv::randu(page, 0, 256);
  RunSettings settings;
  settings.outputDpi = 150;
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(encodePage(page, "dir.x/out.JPG", settings, bytes, error)) << error;
  cv::Mat half;
  cv::resize(page, half, cv::Size(20, 15), 0, 0, cv::INTER_CUBIC);
  std::vector<unsigned char> expected;
  ASSERT_TRUE(cv::imencode(".jpg", half, expected, {cv::IMWRITE_JPEG_QUALITY, 96}));
  patchJfifDensity(expected, 150);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace montaja
