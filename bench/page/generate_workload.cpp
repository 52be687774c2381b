// Writes the benchmark page into a folder: a 4960 x 3508 two-page spread at
// 300 dpi with a full-spread background, six large photos (three of them
// turned), three ornaments, two text pictures, a barcode and every print
// mark. The pictures are deterministic: the same bytes on every machine.
//   montaja_bench_workload FOLDER

#include <cstdio>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

// Gradients, hard edges and fine noise, so that the JPEG coder and the
// bicubic resize work as hard as on a real photo.
cv::Mat photoLike(cv::Size size, int seed) {
  cv::Mat photo(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    auto* row = photo.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>(255 * x / size.width),
                         static_cast<uchar>(60 + 150 * y / size.height),
                         static_cast<uchar>((x / 7 + y / 5 + seed * 40) % 256));
    }
  }
  cv::RNG rng(seed);
  for (int i = 0; i < 40; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    if (i % 2) {
      cv::circle(photo, centre, rng.uniform(20, size.height / 6), colour, -1, cv::LINE_AA);
    } else {
      cv::rectangle(photo, cv::Rect(centre, cv::Size(size.width / 9, size.height / 13)), colour, -1);
    }
  }
  cv::Mat noise(size, CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::Mat grain(size, CV_8UC3);
  rng.fill(grain, cv::RNG::NORMAL, 0, 12);
  photo += noise;
  photo -= grain;
  return photo;
}

cv::Mat withAlpha(cv::Size size, int seed) {
  cv::Mat picture;
  cv::cvtColor(photoLike(size, seed), picture, cv::COLOR_BGR2BGRA);
  cv::Mat alpha(size, CV_8UC1, cv::Scalar(0));
  cv::ellipse(alpha, cv::Point(size.width / 2, size.height / 2),
              cv::Size(size.width * 2 / 5, size.height * 2 / 5), 0, 0, 360, cv::Scalar(255), -1,
              cv::LINE_AA);
  cv::insertChannel(alpha, picture, 3);
  return picture;
}

bool save(const std::string& path, const cv::Mat& picture) {
  if (cv::imwrite(path, picture, {cv::IMWRITE_JPEG_QUALITY, 92})) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

const char* const kJob = R"({
  "barcode": "barcode.png",
  "spineSize": 20, "sideLine": 0.1, "cornerLineWidth": 5, "cornerLineHeight": 5, "spineLine": 3,
  "desc_file": {"w": 4960, "h": 3508, "elements": [
    {"background": {"x": 0, "y": 0, "w": 4960, "h": 3508, "src": "background.jpg"}},
    {"image": {"src": "photo1.jpg", "x": 100, "y": 100, "w": 2400, "h": 1600, "r": 0,
               "mask": {"x": 100, "y": 100, "w": 2400, "h": 1600}}},
    {"image": {"src": "photo2.jpg", "x": 2700, "y": 150, "w": 2100, "h": 1400, "r": 5,
               "mask": {"x": 2700, "y": 150, "w": 2100, "h": 1400}}},
    {"image": {"src": "photo3.jpg", "x": 300, "y": 1900, "w": 1800, "h": 1350, "r": -12,
               "mask": {"x": 300, "y": 1900, "w": 1800, "h": 1350}}},
    {"image": {"src": "photo4.jpg", "x": 3600, "y": 1700, "w": 1600, "h": 1200, "r": 90,
               "mask": {"x": 3600, "y": 1700, "w": 1600, "h": 1200}}},
    {"image": {"src": "photo5.jpg", "x": 1900, "y": 2000, "w": 1500, "h": 1000, "r": 0,
               "mask": {"x": 1900, "y": 2000, "w": 1500, "h": 1000}}},
    {"image": {"src": "photo6.jpg", "x": 3700, "y": 2450, "w": 1200, "h": 900, "r": 0,
               "mask": {"x": 3700, "y": 2450, "w": 1200, "h": 900}}},
    {"decoration": {"src": "ornament1.png", "x": 2300, "y": 80, "w": 600, "h": 600, "r": 0}},
    {"decoration": {"src": "ornament2.png", "x": 200, "y": 1500, "w": 600, "h": 600, "r": 30}},
    {"decoration": {"src": "ornament3.png", "x": 4200, "y": 2900, "w": 600, "h": 600, "r": -15}},
    {"text": {"text": "Title", "src": "text1.png", "x": 400, "y": 3300, "w": 1600, "h": 300, "r": 0}},
    {"text": {"text": "Caption", "src": "text2.png", "x": 2800, "y": 1560, "w": 1600, "h": 300, "r": 3}}
  ]}
})";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: montaja_bench_workload FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const cv::Size photos[] = {{6000, 4000}, {5472, 3648}, {4608, 3456},
                             {4000, 3000}, {3456, 2304}, {3000, 2000}};
  bool ok = save(folder + "background.jpg", photoLike({4000, 3000}, 99));
  for (int i = 0; i < 6; ++i) {
    ok = ok && save(folder + "photo" + std::to_string(i + 1) + ".jpg", photoLike(photos[i], i + 1));
  }
  for (int i = 0; i < 3; ++i) {
    ok = ok && save(folder + "ornament" + std::to_string(i + 1) + ".png", withAlpha({600, 600}, 20 + i));
  }
  for (int i = 0; i < 2; ++i) {
    ok = ok && save(folder + "text" + std::to_string(i + 1) + ".png", withAlpha({1600, 300}, 30 + i));
  }
  cv::Mat barcode(600, 30, CV_8UC3, cv::Scalar(255, 255, 255));
  for (int y = 10; y < 590; y += 7) cv::rectangle(barcode, cv::Rect(3, y, 24, 1 + y % 3), cv::Scalar(0, 0, 0), -1);
  ok = ok && save(folder + "barcode.png", barcode);
  std::ofstream(folder + "page.json") << kJob;
  return ok ? 0 : 1;
}
