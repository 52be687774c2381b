// montaja: composes one photo-book page from a JSON job file.
//   montaja JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE [IGNORED]]]]

#include <json/reader.h>
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "compose/intake/job_values.h"
#include "compose/intake/read_whole_file.h"
#include "compose/intake/run_settings.h"
#include "compose/page/compose_page.h"
#include "compose/page/exit_status.h"

namespace {

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "montaja: %s\n", message.c_str());
  return status;
}

bool canWrite(const std::string& outputPath) {
  try {
    return cv::haveImageWriter(outputPath);
  } catch (const cv::Exception&) {
    return false;
  }
}

bool parseJob(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(text, root);
  } catch (const std::exception&) {  // nesting deeper than the reader allows
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace montaja;
  // Every decoded picture is tens of megabytes: served by mmap, each one
  // would come back from the kernel freshly zeroed, page fault by page
  // fault. Kept in the heap and never trimmed, the freed pages are reused.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Our own line says why a picture failed; the library's warnings would
  // only repeat it.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  if (argc < 3) {
    return fail(kStatusUsage,
                "usage: montaja JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]");
  }
  RunSettings settings;
  applyCommandLine(argc, argv, settings);
  if (settings.workDpi <= 0 || settings.outputDpi <= 0) {
    return fail(kStatusUsage, "resolutions must be positive whole numbers");
  }
  const std::string jobPath = argv[1];
  const std::string outputPath = argv[2];
  if (!canWrite(outputPath)) {
    return fail(kStatusUsage, outputPath + ": no image format for this file name");
  }
  Json::Value root;
  if (!parseJob(readWholeFile(jobPath), root)) {
    return fail(kStatusJobInvalid, jobPath + ": cannot read the job file or it is not JSON");
  }
  try {
    JobObject(root, "job");
    readRootValues(root, settings);
  } catch (const JobValueError& e) {
    return fail(kStatusJobInvalid, jobPath + ": " + e.what());
  }
  const PageResult page =
      composePage(root["desc_file"], outputPath, jobDirectoryText(jobPath), settings);
  if (page.status == kStatusWriteFailed) return fail(page.status, outputPath + ": " + page.error);
  if (page.status != kStatusComposed) return fail(page.status, jobPath + ": " + page.error);
  return kStatusComposed;
}
