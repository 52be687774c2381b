// Times the JPEG encode alone of the benchmark page's canvas (made by
// bench/run-page.sh in build/bench-page), the whole page on one thread
// against the page in bands on the loop threads, alternating; prints the
// median wall and CPU time of each and checks that the bytes are the same.
//   build/bench/montaja_bench_encode build/bench-page/page.json [RUNS [BAND_ROWS]]
//   (default 15 runs, the encoder's own band height)

#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <opencv2/core/utility.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compose/base/loop_threads.h"
#include "compose/base/memory_policy.h"
#include "compose/page/compose_page.h"
#include "compose/page/jpeg_encode.h"

namespace {

struct Seconds {
  double wall = 0, cpu = 0;
};

// Counts CPU time for every thread of the process, so the banded encode's loop threads are
// included and its CPU time can exceed its wall time.
double cpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

// Runs one encode into `bytes` and measures both clocks around it. A failed encode ends the
// program with status 1, so a failure never reaches the medians.
Seconds timeEncode(const cv::Mat& canvas, const montaja::JpegForm& form,
                   std::vector<unsigned char>& bytes) {
  std::string error;
  const double cpu = cpuNow();
  const auto wall = std::chrono::steady_clock::now();
  if (!montaja::encodeJpeg(canvas, form, bytes, error)) {
    std::fprintf(stderr, "encode failed: %s\n", error.c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
          cpuNow() - cpu};
}

// Takes its values by copy, so sorting leaves the caller's vector in order. With an even count it
// picks the upper middle: 4 values give index 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  montaja::setMemoryPolicy();
  montaja::runParallelLoopsOnOwnThreads();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE.json [RUNS [BAND_ROWS]]\n", argv[0]);
    return 2;
  }
  // The count is clamped to at least 1, so a text that is not a number still gives one timed run
  // and the medians never read an empty vector.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::string jobPath = argv[1];
  std::ifstream file(jobPath);
  std::stringstream text;
  text << file.rdbuf();
  Json::Value root;
  if (!Json::Reader().parse(text.str(), root)) {
    std::fprintf(stderr, "%s: not JSON\n", jobPath.c_str());
    return 2;
  }
  montaja::RunSettings settings;
  montaja::readRootValues(root, settings);
  const montaja::Composition page =
      montaja::composeCanvas(root["desc_file"], montaja::jobDirectoryText(jobPath), settings);
  if (page.status != 0) {
    std::fprintf(stderr, "%s: %s\n", jobPath.c_str(), page.error.c_str());
    return 1;
  }
  montaja::JpegForm whole, banded;
  // With 0 band rows the encode covers the whole page on one thread. `banded` keeps JpegForm's own
  // band height unless a third argument replaces it.
  whole.bandRows = 0;
  if (argc > 3) banded.bandRows = std::max(1, std::atoi(argv[3]));
  std::vector<unsigned char> wholeBytes, bandedBytes;
  // Index 0 holds the whole-page timings and index 1 the banded ones.
  std::vector<double> wall[2], cpu[2];
  // Each iteration runs both forms back to back, so a slow drift on the machine affects both
  // alike. The extra iteration at i = -1 is timed but not recorded.
  for (int i = -1; i < runs; ++i) {  // the first pair warms up
    const Seconds a = timeEncode(page.canvas, whole, wholeBytes);
    const Seconds b = timeEncode(page.canvas, banded, bandedBytes);
    if (i < 0) continue;
    wall[0].push_back(a.wall);
    cpu[0].push_back(a.cpu);
    wall[1].push_back(b.wall);
    cpu[1].push_back(b.cpu);
  }
  // The byte count is the size of the last whole-page encode.
  std::printf("JPEG encode of a %d x %d canvas, %zu bytes, medians of %d runs on %d threads\n",
              page.canvas.cols, page.canvas.rows, wholeBytes.size(), runs, cv::getNumThreads());
  std::printf("%-28s %8s %8s\n", "", "wall ms", "cpu ms");
  const std::string names[] = {"whole page, one thread",
                               "in bands of " + std::to_string(banded.bandRows) + " rows"};
  for (int k = 0; k < 2; ++k) {
    std::printf("%-28s %8.1f %8.1f\n", names[k].c_str(), median(wall[k]) * 1e3,
                median(cpu[k]) * 1e3);
  }
  // Only the last run of each form is compared.
  if (wholeBytes != bandedBytes) {
    std::printf("the bytes differ\n");
    return 1;
  }
  std::printf("the same bytes\n");
  return 0;
}
