// montaja: composes one photo-book page from a JSON job file, or a proof
// of it at 1/2, 1/4 or 1/8 of its size.
//   montaja [--proof=N] JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE [IGNORED]]]]

#include <json/reader.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <opencv2/core/utils/logger.hpp>
#include <string>

#include "compose/imaging/library_codecs.h"
#include "compose/imaging/log_line.h"
#include "compose/imaging/loop_threads.h"
#include "compose/imaging/memory_policy.h"
#include "compose/intake/job_values.h"
#include "compose/intake/job_text.h"
#include "compose/intake/run_settings.h"
#include "compose/page/can_write_page.h"
#include "compose/page/compose_page.h"
#include "compose/page/exit_status.h"

namespace {

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "montaja: %s\n", montaja::printable(message).c_str());
  return status;
}

bool canWrite(const std::string& outputPath) {
  try {
    return montaja::canWritePage(outputPath);
  } catch (const montaja::LibraryCodecsMissing& e) {
    montaja::noteLine(outputPath, e.err);
    return false;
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
  setMemoryPolicy();
  runParallelLoopsOnOwnThreads();
#ifdef SIGPIPE
  // A pipeline that stops reading our console lines must not stop the page:
  // it is still composed and saved, and the status tells what became of it.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Our own line says why a picture failed; the library's warnings would
  // only repeat it.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  RunSettings settings;
  if (argc > 1 && (settings.proof = proofOption(argv[1])) != 1) {
    if (settings.proof == 0) return fail(kStatusUsage, std::string(argv[1]) + ": N must be 2, 4 or 8");
    argv[1] = argv[0];  // the rest of the command line as without the option
    --argc;
    ++argv;
  }
  if (argc < 3) {
    return fail(kStatusUsage,
                "usage: montaja JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]");
  }
  applyCommandLine(argc, argv, settings);
  settings.colorManaged = colorManagedByEnvironment(std::getenv("MONTAJA_COLOR_MANAGED"));
  if (settings.workDpi <= 0 || settings.outputDpi <= 0) {
    return fail(kStatusUsage, "resolutions must be positive whole numbers");
  }
  const std::string jobPath = argv[1];
  const std::string outputPath = argv[2];
  if (!canWrite(outputPath)) {
    return fail(kStatusUsage, outputPath + ": no image format for this file name");
  }
  std::string jobText, error;
  if (!readJobText(jobPath, jobText, error)) return fail(kStatusJobInvalid, jobPath + ": " + error);
  Json::Value root;
  if (!parseJob(jobText, root)) {
    return fail(kStatusJobInvalid, jobPath + ": the job file is not JSON");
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
