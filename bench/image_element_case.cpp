/*
 * Builds the photo case's inputs from fixed-seed synthetic pictures and writes them as files into
 * the work directory. It then times three steps on one white 4960 x 3508 canvas: drawImageElement
 * on a JSON element naming those files, blendPhotoWindow on in-memory layers of the same box,
 * window and turn, and cv::imencode of the canvas. Each step runs `runs` times and is reduced to
 * its median. The canvas is shared and never cleared, so the blend and encode steps work on a page
 * already drawn on.
 */
#include "bench/image_element_case.h"

#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "compose/render/image_element.h"
#include "compose/render/image_window_blend.h"

namespace montaja {

namespace {

// The box spans x 300 to 5300 and y -200 to 3500, so it reaches past the page's right, top and
// bottom edges. The window spans x 250 to 4750 and y 100 to 3300.
constexpr int kPageW = 4960, kPageH = 3508;
const PageRect kBox{300, -200, 5000, 3700};
const PageRect kWindow{250, 100, 4500, 3200};
constexpr double kTurn = 3;

// A smooth picture with some grain, so that JPEG sizes are camera-like.
cv::Mat picture(int width, int height, int channels) {
  // `small` is 1/16 of the size plus one, so it is never empty: 4000 x 3000 gives 251 x 188. The
  // cubic upscale turns it into smooth gradients.
  cv::Mat small(height / 16 + 1, width / 16 + 1, CV_8UC(channels)), grain(height, width, CV_8UC(channels));
  // The fixed seed makes equal sizes give equal pictures, so the shape and overlay files hold the
  // same pixels.
  cv::RNG rng(11);
  rng.fill(small, cv::RNG::UNIFORM, 0, 256);
  rng.fill(grain, cv::RNG::NORMAL, 0, 6);
  cv::Mat smooth;
  cv::resize(small, smooth, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  return smooth + grain;
}

// With an even count this takes the upper of the two middle values: four values give index 2. The
// vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// There is no warm-up, so the first, coldest run is part of the median.
double timeRuns(int runs, const std::function<void()>& step) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(seconds);
}

// The geometry repeats kBox, kWindow and kTurn, so this element and the layers below describe the
// same placement. The file names are the ones benchImageElement writes.
Json::Value photoElement() {
  Json::Value image;
  image["src"] = "photo.jpg";
  image["x"] = static_cast<int>(kBox.x);
  image["y"] = static_cast<int>(kBox.y);
  image["w"] = static_cast<int>(kBox.w);
  image["h"] = static_cast<int>(kBox.h);
  image["r"] = kTurn;
  Json::Value& mask = image["mask"];
  mask["x"] = static_cast<int>(kWindow.x);
  mask["y"] = static_cast<int>(kWindow.y);
  mask["w"] = static_cast<int>(kWindow.w);
  mask["h"] = static_cast<int>(kWindow.h);
  mask["src"] = "shape.png";
  image["border"]["src"] = "overlay.png";
  Json::Value element;
  element["image"] = image;
  return element;
}

}  // namespace

ImageElementTimes benchImageElement(const std::string& workDirectory, int runs) {
  const std::string base = workDirectory + "/";
  // The photo is stored as a 4000 x 3000 JPEG, so `draw` includes decoding it and stretching it to
  // the 5000 x 3700 box.
  cv::imwrite(base + "photo.jpg", picture(4000, 3000, 3), {cv::IMWRITE_JPEG_QUALITY, 92});
  cv::imwrite(base + "shape.png", picture(900, 640, 4));
  cv::imwrite(base + "overlay.png", picture(900, 640, 4));

  cv::Mat canvas(kPageH, kPageW, CV_8UC3, cv::Scalar::all(255));
  const Json::Value element = photoElement();
  const ElementSite site{base, "bench", {}};
  ImageElementTimes times{};
  times.draw = timeRuns(runs, [&] { drawImageElement(canvas, element, site); });

  PhotoWindowLayers layers;
  // These layers are already at box and window size, so `blend` leaves out the decoding and
  // stretching that `draw` pays for.
  layers.photo = picture(static_cast<int>(kBox.w), static_cast<int>(kBox.h), 3);
  layers.box = kBox;
  layers.window = kWindow;
  layers.shape = picture(static_cast<int>(kWindow.w), static_cast<int>(kWindow.h), 4);
  layers.overlay = picture(static_cast<int>(kWindow.w), static_cast<int>(kWindow.h), 4);
  layers.r = kTurn;
  times.blend = timeRuns(runs, [&] { blendPhotoWindow(canvas, layers); });

  std::vector<uchar> jpeg;
  times.encode = timeRuns(runs, [&] { cv::imencode(".jpg", canvas, jpeg, {cv::IMWRITE_JPEG_QUALITY, 96}); });
  return times;
}

}  // namespace montaja
