// The direct JPEG encoder against the library's encoder followed by the
// density patch, byte for byte; the encode in bands against the encode of
// the whole page on one thread; and the choice of encoder by extension.

#include "compose/page/jpeg_encode.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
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

Bytes encoded(const cv::Mat& page, const JpegForm& form) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(encodeJpeg(page, form, bytes, error)) << error;
  return bytes;
}

JpegForm wholePage(JpegForm form) {
  form.bandRows = 0;
  return form;
}

// Sets the loop threads for one scope.
class LoopThreads {
 public:
  explicit LoopThreads(int count) { cv::setNumThreads(count); }
  ~LoopThreads() { cv::setNumThreads(was_); }

 private:
  const int was_ = cv::getNumThreads();
};

// Pages cut into bands whose last one is a single row, a part of an MCU row
// or whole, one MCU wide or with a partial MCU at the right, in every form.
TEST(JpegEncode, BandsGiveTheBytesOfTheWholePageOnOneThread) {
  const struct {
    const char* name;
    cv::Mat page;
  } pages[] = {
      {"1 x 100 noise", noisePage(1, 100)},
      {"333 x 17 gradient", gradientPage(333, 17)},
      {"65 x 48 noise", noisePage(65, 48)},
      {"257 x 129 noise", noisePage(257, 129)},
      {"641 x 479 gradient", gradientPage(641, 479)},
      {"3 x 801 noise", noisePage(3, 801)},
      {"40 x 1 noise", noisePage(40, 1)},
  };
  JpegForm forms[7];
  forms[1].dpi = 72;
  forms[2].dpi = 70000;
  forms[3].quality = 100;
  forms[3].dpi = 65537;
  forms[4].quality = 75;
  forms[5].fullChroma = true;
  forms[6].srgbProfile = true;
  forms[6].fullChroma = true;
  // Band heights are rounded down to whole MCU rows, at least one.
  const std::pair<int, int> bandsAndThreads[] = {{16, 2}, {16, 3}, {20, 2}, {8, 4}, {48, 3},
                                                 {64, 2}};
  for (const auto& [name, page] : pages) {
    for (const JpegForm& form : forms) {
      const Bytes whole = encoded(page, wholePage(form));
      for (const auto& [bandRows, threads] : bandsAndThreads) {
        LoopThreads loopThreads(threads);
        JpegForm banded = form;
        banded.bandRows = bandRows;
        EXPECT_EQ(encoded(page, banded), whole)
            << name << ", quality " << form.quality << ", " << form.dpi << " dpi, "
            << (form.fullChroma ? "full" : "half") << " chroma, profile " << form.srgbProfile
            << ", bands of " << bandRows << " rows on " << threads << " threads";
      }
    }
  }
}

// Inside another parallel loop the bands' loop runs on one thread, which
// computes every band itself; two such encodes run side by side.
TEST(JpegEncode, BandsInsideAnotherLoopGiveTheSameBytes) {
  LoopThreads loopThreads(2);
  const cv::Mat page = gradientPage(301, 333);
  JpegForm form;
  form.bandRows = 16;
  const Bytes whole = encoded(page, wholePage(form));
  Bytes inLoop[2];
  cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) inLoop[i] = encoded(page, form);
  });
  EXPECT_EQ(inLoop[0], whole);
  EXPECT_EQ(inLoop[1], whole);
}

// libjpeg's refusal of a page too wide or too tall reads the same.
TEST(JpegEncode, BandsFailAsTheWholePageFails) {
  LoopThreads loopThreads(2);
  for (const cv::Size size : {cv::Size(65501, 40), cv::Size(1, 65501)}) {
    const cv::Mat page(size, CV_8UC3, cv::Scalar::all(128));
    std::string errors[2];
    for (const int bandRows : {0, 16}) {
      JpegForm form;
      form.bandRows = bandRows;
      Bytes bytes(3, 1);
      EXPECT_FALSE(encodeJpeg(page, form, bytes, errors[bandRows > 0])) << size;
      EXPECT_TRUE(bytes.empty()) << size;
    }
    EXPECT_FALSE(errors[0].empty()) << size;
    EXPECT_EQ(errors[1], errors[0]) << size;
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
