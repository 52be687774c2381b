/*
 * Generates the benchmark page deterministically from fixed-seed synthetic pictures, each saved in
 * the format its file extension names. It also writes a page.json that places the pictures
 * according to the kBoxes table. writeWorkload scales every picture size and every JSON coordinate
 * by one factor with std::lround, except the barcode's width. writePhotoTiles cuts one synthetic
 * photo into square tiles, padding past the edge by repeating the edge pixels. Both print the
 * failed file on standard error and return false.
 */
#include "bench/page/workload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>

namespace montaja::bench {

namespace {

// Gradients, hard edges and fine noise, so that the JPEG coder and the
// bicubic resize work as hard as on a real photo.
cv::Mat photoLike(cv::Size size, int seed) {
  // The first channel ramps across the width (x = 3000 of 6000 gives 127) and the second ramps
  // down from 60 to 209. The third is a diagonal stripe shifted by seed * 40, so each photo
  // differs.
  cv::Mat photo(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    auto* row = photo.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>(255 * x / size.width),
                         static_cast<uchar>(60 + 150 * y / size.height),
                         static_cast<uchar>((x / 7 + y / 5 + seed * 40) % 256));
    }
  }
  // The same seed always gives the same shapes and noise, which is what keeps the bytes equal
  // across runs.
  cv::RNG rng(seed);
  // Circles from 20 pixels up, smaller on small pictures.
  const int smallest = std::min(20, size.height / 12);
  // Odd steps draw filled circles and even steps draw filled rectangles of width/9 x height/13
  // from a random corner. Drawing clips any part past the edge. The std::max keeps the radius
  // range non-empty on tiny pictures: height 24 gives smallest 2 and a range of [2, 4).
  for (int i = 0; i < 40; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    if (i % 2) {
      cv::circle(photo, centre, rng.uniform(smallest, std::max(smallest + 1, size.height / 6)), colour, -1, cv::LINE_AA);
    } else {
      cv::rectangle(photo, cv::Rect(centre, cv::Size(size.width / 9, size.height / 13)), colour, -1);
    }
  }
  // Saturating 8-bit arithmetic clamps each fill and each sum to 0..255. Adding one field and
  // subtracting the other both raises and lowers pixels.
  cv::Mat noise(size, CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::Mat grain(size, CV_8UC3);
  rng.fill(grain, cv::RNG::NORMAL, 0, 12);
  photo += noise;
  photo -= grain;
  return photo;
}

// The alpha is an opaque anti-aliased ellipse with axes of 2/5 of each side. A 600 x 600 picture
// gets a radius of 240 around (300, 300), which leaves transparent corners and a 60-pixel
// transparent margin.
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

// One placed element: its JSON key, its file, its full-scale box and its turn r. The turn is
// written as given and is never scaled.
struct Box {
  const char* kind;
  const char* src;
  int x, y, w, h, r;
};

const Box kBoxes[] = {
    {"image", "photo1.jpg", 100, 100, 2400, 1600, 0},
    {"image", "photo2.jpg", 2700, 150, 2100, 1400, 5},
    {"image", "photo3.jpg", 300, 1900, 1800, 1350, -12},
    {"image", "photo4.jpg", 3600, 1700, 1600, 1200, 90},
    {"image", "photo5.jpg", 1900, 2000, 1500, 1000, 0},
    {"image", "photo6.jpg", 3700, 2450, 1200, 900, 0},
    {"decoration", "ornament1.png", 2300, 80, 600, 600, 0},
    {"decoration", "ornament2.png", 200, 1500, 600, 600, 30},
    {"decoration", "ornament3.png", 4200, 2900, 600, 600, -15},
    {"text", "text1.png", 400, 3300, 1600, 300, 0},
    {"text", "text2.png", 2800, 1560, 1600, 300, 3},
};

// Builds the job JSON as text. s() rounds every scaled coordinate: at scale 0.25 the page becomes
// 1240 x 877.
std::string job(double scale) {
  const auto s = [scale](int value) { return std::lround(value * scale); };
  std::ostringstream text;
  text << R"({"barcode": "barcode.png", "spineSize": 20, "sideLine": 0.1, )"
       << R"("cornerLineWidth": 5, "cornerLineHeight": 5, "spineLine": 3,)" << "\n"
       << R"( "desc_file": {"w": )" << s(4960) << R"(, "h": )" << s(3508)
       << R"(, "elements": [)" << "\n"
       << R"(  {"background": {"x": 0, "y": 0, "w": )" << s(4960) << R"(, "h": )" << s(3508)
       << R"(, "src": "background.jpg"}})";
  for (const Box& box : kBoxes) {
    const std::string rect = R"("x": )" + std::to_string(s(box.x)) + R"(, "y": )" +
                             std::to_string(s(box.y)) + R"(, "w": )" + std::to_string(s(box.w)) +
                             R"(, "h": )" + std::to_string(s(box.h));
    // Images also get a mask equal to their own box, and text elements a "text" value. Decorations
    // get neither.
    text << ",\n  {\"" << box.kind << R"(": {"src": ")" << box.src << "\", " << rect
         << R"(, "r": )" << box.r;
    if (std::string(box.kind) == "image") text << R"(, "mask": {)" << rect << "}";
    if (std::string(box.kind) == "text") text << R"(, "text": "Words")";
    text << "}}";
  }
  text << "\n ]}\n}\n";
  return text.str();
}

}  // namespace

bool writeWorkload(const std::string& folder, double scale) {
  const auto size = [scale](int width, int height) {
    return cv::Size(static_cast<int>(std::lround(width * scale)),
                    static_cast<int>(std::lround(height * scale)));
  };
  const std::string at = folder + "/";
  // Photo i + 1 gets size i and seed i + 1. The background, seed 99, is 4000 x 3000 and is placed
  // over the whole page.
  const cv::Size photos[] = {{6000, 4000}, {5472, 3648}, {4608, 3456},
                             {4000, 3000}, {3456, 2304}, {3000, 2000}};
  bool ok = save(at + "background.jpg", photoLike(size(4000, 3000), 99));
  // `ok &&` stops writing at the first failure, so the later pictures are skipped.
  for (int i = 0; i < 6; ++i) {
    ok = ok && save(at + "photo" + std::to_string(i + 1) + ".jpg",
                    photoLike(size(photos[i].width, photos[i].height), i + 1));
  }
  for (int i = 0; i < 3; ++i) {
    ok = ok && save(at + "ornament" + std::to_string(i + 1) + ".png",
                    withAlpha(size(600, 600), 20 + i));
  }
  for (int i = 0; i < 2; ++i) {
    ok = ok && save(at + "text" + std::to_string(i + 1) + ".png", withAlpha(size(1600, 300), 30 + i));
  }
  // The barcode strip keeps its width at every scale: 30 pixels at 300 dpi.
  const cv::Size barcodeSize(30, static_cast<int>(std::lround(600 * scale)));
  // At scale 1 the strip is 600 tall. Bars are 24 wide with 3 pixels clear at each side, 1 to 3
  // rows tall, and start every 7 rows, leaving about 10 rows clear at each end.
  cv::Mat barcode(barcodeSize, CV_8UC3, cv::Scalar(255, 255, 255));
  for (int y = 10; y + 10 < barcode.rows; y += 7) {
    cv::rectangle(barcode, cv::Rect(3, y, 24, 1 + y % 3), cv::Scalar(0, 0, 0), -1);
  }
  ok = ok && save(at + "barcode.png", barcode);
  // The job file is written after every picture, including when `ok` is false.
  std::ofstream(at + "page.json") << job(scale);
  return ok;
}

bool writePhotoTiles(const std::string& folder, int width, int height, int tile) {
  const cv::Mat photo = photoLike(cv::Size(width, height), 7);
  // Rounds up, so the tiles cover the whole photo: a width of 1000 with 256-pixel tiles gives 4
  // columns covering 1024, and the border repeats the last column over the 24 extra.
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  cv::Mat covered;
  cv::copyMakeBorder(photo, covered, 0, rows * tile - height, 0, columns * tile - width, cv::BORDER_REPLICATE);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      char name[32];
      // Row and column are printed with at least two digits, so the name for row 3, column 1 is
      // tile-03-01.png.
      std::snprintf(name, sizeof name, "/tile-%02d-%02d.png", y, x);
      if (!cv::imwrite(folder + name, covered(cv::Rect(x * tile, y * tile, tile, tile)))) {
        std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
        return false;
      }
    }
  }
  return true;
}

}  // namespace montaja::bench
