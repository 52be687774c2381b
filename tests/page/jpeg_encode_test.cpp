// The direct JPEG encoder against the library's encoder followed by the
// density patch, byte for byte, and the choice of encoder by extension.

#include "compose/page/jpeg_encode.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "compose/page/save_page.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

// Smooth colour ramps and soft shapes, as in a photo.
cv::Mat gradientPage(int width, int height) {
  cv::Mat page(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      page.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(255 * x / std::max(1, width - 1)),
                                           static_cast<uchar>(255 * y / std::max(1, height - 1)),
                                           static_cast<uchar>((x * y) % 256));
    }
  }
  cv::circle(page, cv::Point(width / 3, height / 2), std::max(1, height / 3),
             cv::Scalar(40, 200, 90), -1, cv::LINE_AA);
  cv::GaussianBlur(page, page, cv::Size(5, 5), 0);
  return page;
}

cv::Mat noisePage(int width, int height) {
  cv::Mat page(height, width, CV_8UC3);
  cv::RNG(width * 7919 + height).fill(page, cv::RNG::UNIFORM, 0, 256);
  return page;
}

Bytes byLibrary(const cv::Mat& page, int quality, int dpi) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(".jpg", page, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}));
  patchJfifDensity(bytes, dpi);
  return bytes;
}

TEST(JpegEncode, GivesTheLibraryBytesWithTheDensityRecord) {
  const struct {
    const char* name;
    cv::Mat page;
  } pages[] = {
      {"1 x 1", noisePage(1, 1)},
      {"7 x 5 noise", noisePage(7, 5)},
      {"33 x 17 gradient", gradientPage(33, 17)},
      {"641 x 479 gradient", gradientPage(641, 479)},
      {"257 x 129 noise", noisePage(257, 129)},
      {"2001 x 3 gradient", gradientPage(2001, 3)},
      {"3 x 801 noise", noisePage(3, 801)},
  };
  // Quality 96 is the page's; the others show the setting is passed on.
  // 70000 and 65537 dpi keep their low 16 bits, as the patch does.
  const std::pair<int, int> settings[] = {
      {96, 300}, {96, 72}, {96, 70000}, {75, 300}, {100, 65537}};
  for (const auto& [name, page] : pages) {
    for (const auto& [quality, dpi] : settings) {
      Bytes bytes;
      std::string error;
      JpegForm form;
      form.quality = quality;
      form.dpi = dpi;
      ASSERT_TRUE(encodeJpeg(page, form, bytes, error)) << name << ": " << error;
      EXPECT_EQ(bytes, byLibrary(page, quality, dpi))
          << name << ", quality " << quality << ", " << dpi << " dpi";
    }
  }
}

// The library picks its JPEG encoder by the letters and digits after the
// last dot, in any case; whatever follows them does not count.
TEST(JpegEncode, NamesJpegWhereTheLibraryPicksItsJpegEncoder) {
  const cv::Mat page(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
  for (const std::string extension :
       {".jpg",    ".JPG",     ".jpeg", ".JpEg", ".jpe",   ".JPE",     ".jpg~",
        ".jpeg-1", ".jpg\xE9", ".jp",   ".jpgx", ".jpeg2", ".jpg.png", ".png",
        ".tif",    ".j",       ".",     ".~jpg", "",       "a.b.jpg"}) {
    bool libraryJpeg = false;
    try {
      Bytes bytes;
      libraryJpeg = cv::imencode(extension, page, bytes) && bytes.size() > 3 && bytes[0] == 0xFF &&
                    bytes[1] == 0xD8 && bytes[2] == 0xFF;
    } catch (const cv::Exception&) {  // no encoder for it
    }
    EXPECT_EQ(namesJpeg(extension), libraryJpeg) << extension;
  }
}

}  // namespace
}  // namespace montaja
