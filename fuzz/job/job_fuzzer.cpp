// Arbitrary bytes as a job file, taken the whole way the program takes
// them: cut at the first NUL, parsed by Json::Reader, root values read,
// the page composed against the fixed picture folder. Besides the
// sanitizers' checks it asks that a composed page is the white canvas's
// size and layout and that every other outcome is a failure status.
//
// To stay fast, jobs with a page or any box above a modest size are
// skipped; montaja itself refuses only what cannot be allocated.

#include <json/reader.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "compose/base/exit_status.h"
#include "compose/intake/job_values.h"
#include "compose/intake/run_settings.h"
#include "compose/page/compose_page.h"

namespace {

constexpr double kMaxSide = 1024;
constexpr double kMaxPixels = 1 << 18;
constexpr double kIntLimit = 2147483648.0;  // beyond it montaja refuses the number itself

// A size montaja would accept and then work at for a long time.
bool costly(const Json::Value& w, const Json::Value& h) {
  const auto side = [](const Json::Value& v) { return v.isNumeric() ? std::fabs(v.asDouble()) : 0.0; };
  const double width = side(w), height = side(h);
  const auto large = [](double s) { return s > kMaxSide && s < kIntLimit; };
  return large(width) || large(height) ||
         (width < kIntLimit && height < kIntLimit && width * height > kMaxPixels);
}

// Every object below the page (boxes, windows, frames) with its "w" and "h".
bool costlyTree(const Json::Value& value, int depth) {
  if (depth > 6) return false;
  if (value.isObject() && costly(value.get("w", Json::Value()), value.get("h", Json::Value()))) {
    return true;
  }
  if (!value.isObject() && !value.isArray()) return false;
  for (const Json::Value& member : value) {
    if (costlyTree(member, depth + 1)) return true;
  }
  return false;
}

bool parseJob(const std::uint8_t* data, std::size_t size, Json::Value& root) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  try {
    Json::Reader reader;
    return reader.parse(text, root);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader's console lines would drown the fuzzer's own output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace montaja;
  if (size > 65536) return 0;
  Json::Value root;
  if (!parseJob(data, size, root)) return 0;
  RunSettings settings;
  // MONTAJA_COLOR_MANAGED=1 fuzzes every job colour-managed, as montaja runs
  // them; a value montaja refuses leaves it off.
  if (!colorManagedByEnvironment(std::getenv("MONTAJA_COLOR_MANAGED"), settings.colorManaged)) {
    settings.colorManaged = false;
  }
  try {
    JobObject(root, "job");
    readRootValues(root, settings);
  } catch (const JobValueError&) {
    return 0;
  }
  const Json::Value& page = root["desc_file"];
  if (costlyTree(page, 0)) return 0;
  const Composition result = composeCanvas(page, JOB_FUZZ_PICTURES, settings);
  if (result.status == kStatusComposed) {
    const int strip = settings.barcodeFile.empty() ? 0 : settings.workDpi * 30 / 300;
    const auto rounded = [&](const char* key) { return std::nearbyint(page[key].asDouble()); };
    if (result.canvas.type() != CV_8UC3 || result.canvas.rows != rounded("h") ||
        result.canvas.cols != rounded("w") + strip) {
      std::abort();
    }
  } else if (result.status != kStatusElementFailed && result.status != kStatusJobInvalid) {
    std::abort();
  }
  return 0;
}
