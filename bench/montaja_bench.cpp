// Times the drawing steps of one full page (4960 x 3508, A4 landscape spread
// at 300 dpi) and, for scale, the JPEG encoding of that page at quality 96.
// Each case runs once to warm up, then RUNS times; the table shows the
// median and the fastest run. The photo element case (decode to blend, and
// its pixel loop alone) shows medians only.
//   build/bench/montaja_bench [RUNS]      (default 7)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/image_element_case.h"
#include "compose/imaging/resize_bicubic.h"
#include "compose/render/blend_rotated.h"

namespace {

struct Case {
  std::string name;
  std::function<void()> run;
};

// Smooth gradients under fine noise, so that the resize and the JPEG coder
// work as on a photo; the opacity is an ellipse with a soft rim, so that
// the mixing meets opaque, transparent and partial pixels.
cv::Mat photoWithOpacity(cv::Size size) {
  cv::Mat photo(size, CV_8UC4);
  cv::RNG rng(17);
  for (int y = 0; y < size.height; ++y) {
    auto* row = photo.ptr<cv::Vec4b>(y);
    for (int x = 0; x < size.width; ++x) {
      row[x] = cv::Vec4b(static_cast<uchar>(255 * x / size.width),
                         static_cast<uchar>(40 + 170 * y / size.height),
                         static_cast<uchar>((x / 9 + y / 5) % 256), 0);
    }
  }
  cv::Mat noise(size, CV_8UC4);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 24);
  photo += noise;
  cv::Mat alpha(size, CV_8UC1, cv::Scalar(0));
  cv::ellipse(alpha, cv::Point(size.width / 2, size.height / 2),
              cv::Size(size.width * 9 / 20, size.height * 9 / 20), 0, 0, 360, cv::Scalar(255), -1);
  cv::GaussianBlur(alpha, alpha, cv::Size(61, 61), 0);
  cv::insertChannel(alpha, photo, 3);
  return photo;
}

double milliseconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  cv::Mat page(3508, 4960, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat picture = photoWithOpacity({2400, 1600});
  std::vector<unsigned char> jpeg;
  using montaja::BlendMode;
  // A 3000 x 2000 box: at r = 5 drawn from (1000, 600), at r = 90 turned
  // clockwise into the area left of (3500, 500).
  const auto blend = [&](double r, BlendMode mode) {
    const bool quarter = r == 90;
    return [&page, &picture, r, mode, quarter] {
      montaja::blendRotated(page, picture, quarter ? 3500 : 1000, quarter ? 500 : 600, 3000, 2000,
                            r, mode);
    };
  };
  const std::vector<Case> cases = {
      {"blendRotated letterbox 3000x2000 r=5", blend(5, BlendMode::kLetterbox)},
      {"blendRotated letterbox 3000x2000 r=90", blend(90, BlendMode::kLetterbox)},
      {"blendRotated stretch 3000x2000 r=5", blend(5, BlendMode::kStretch)},
      {"blendRotated stretch 3000x2000 r=90", blend(90, BlendMode::kStretch)},
      // The plain loops, for comparison: the vector scan and resize are off
      // while OpenCV's optimisations are.
      {"  letterbox r=5, plain loops only",
       [plain = blend(5, BlendMode::kLetterbox)] {
         cv::setUseOptimized(false);
         plain();
         cv::setUseOptimized(true);
       }},
      // The part of every blend above that precedes the scan: the box image,
      // and the same by OpenCV's own resize, which gives the same pixels.
      {"  box image alone (resizeBicubic)",
       [&] {
         cv::Mat box(2000, 3000, CV_8UC4);
         montaja::resizeBicubic(picture, box);
       }},
      {"  box image by cv::resize",
       [&] {
         cv::Mat box(2000, 3000, CV_8UC4);
         cv::resize(picture, box, box.size(), 0, 0, cv::INTER_CUBIC);
       }},
      {"JPEG encode of the page, quality 96",
       [&] {
         cv::imencode(".jpg", page, jpeg, {cv::IMWRITE_JPEG_QUALITY, 96});
       }},
  };
  std::printf("%-40s %10s %10s   (%d runs)\n", "case", "median ms", "best ms", runs);
  for (const Case& c : cases) {
    c.run();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(milliseconds(c.run));
    std::sort(times.begin(), times.end());
    std::printf("%-40s %10.1f %10.1f\n", c.name.c_str(), times[times.size() / 2], times.front());
  }
  char folder[] = "/tmp/montaja_bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const montaja::ImageElementTimes photo = montaja::benchImageElement(folder, runs);
  std::filesystem::remove_all(folder);
  std::printf("%-40s %10.1f %10s\n", "drawImageElement turned, shape, overlay", photo.draw * 1e3,
              "-");
  std::printf("%-40s %10.1f %10s\n", "  its pixel loop alone", photo.blend * 1e3, "-");
  std::printf("%-40s %10.1f %10s\n", "  JPEG encode of that page", photo.encode * 1e3, "-");
  return 0;
}
