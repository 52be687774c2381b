// The unavoidable work of a benchmark page done plainly with OpenCV: every
// picture decoded once, resized bicubically to its box and copied into a
// white canvas (no turning, no blending), the canvas encoded as a JPEG of
// quality 96. montaja's time is measured against this. Freed memory stays
// in the heap, as montaja keeps it, so that the baseline does not pay page
// faults montaja avoids.
//   montaja_bench_plain JOB.json OUTPUT.jpg

#include <json/reader.h>
#include <json/value.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

void paste(cv::Mat& canvas, const std::string& path, cv::Rect box) {
  const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  if (picture.empty() || box.width < 1 || box.height < 1) return;
  cv::Mat resized;
  cv::resize(picture, resized, box.size(), 0, 0, cv::INTER_CUBIC);
  const cv::Rect visible = box & cv::Rect(0, 0, canvas.cols, canvas.rows);
  resized(visible - box.tl()).copyTo(canvas(visible));
}

cv::Rect boxOf(const Json::Value& kind) {
  return cv::Rect(kind["x"].asInt(), kind["y"].asInt(), kind["w"].asInt(), kind["h"].asInt());
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  if (argc != 3) {
    std::fprintf(stderr, "usage: montaja_bench_plain JOB.json OUTPUT.jpg\n");
    return 2;
  }
  const std::string job = argv[1];
  const std::string folder = job.substr(0, job.find_last_of('/') + 1);
  std::stringstream text;
  text << std::ifstream(job).rdbuf();
  Json::Value root;
  if (!Json::Reader().parse(text.str(), root)) return 1;
  const Json::Value& page = root["desc_file"];
  cv::Mat canvas(page["h"].asInt(), page["w"].asInt() + 30, CV_8UC3, cv::Scalar(255, 255, 255));
  for (const Json::Value& element : page["elements"]) {
    for (const char* kind : {"background", "image", "text", "decoration"}) {
      if (element.isMember(kind)) paste(canvas, folder + element[kind]["src"].asString(), boxOf(element[kind]));
    }
  }
  paste(canvas, folder + root["barcode"].asString(), cv::Rect(canvas.cols - 30, 0, 30, 600));
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", canvas, bytes, {cv::IMWRITE_JPEG_QUALITY, 96});
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return 0;
}
