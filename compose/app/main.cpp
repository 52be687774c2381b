// montaja: composes one photo-book page from a JSON job file, or a proof
// of it at 1/2, 1/4 or 1/8 of its size.
//   montaja [--proof=N] JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE [IGNORED]]]]
//   montaja --strict [--warnings-as-errors] [--proof=N] JOB OUTPUT [WORK_DPI ...]
//   montaja --check [--warnings-as-errors] JOB [OUTPUT [WORK_DPI ...]]
//   montaja --probe PICTURE...
//   montaja --help | -h | --version

#include <json/reader.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <opencv2/core/utils/logger.hpp>
#include <string>
#include <vector>

#include "compose/base/console_text.h"
#include "compose/base/exit_status.h"
#include "compose/base/log_line.h"
#include "compose/base/loop_threads.h"
#include "compose/base/memory_policy.h"
#include "compose/check/check_job.h"
#include "compose/check/probe_pictures.h"
#include "compose/check/strict_check.h"
#include "compose/codecs/library_codecs.h"
#include "compose/codecs/library_versions.h"
#include "compose/intake/command_options.h"
#include "compose/intake/job_text.h"
#include "compose/intake/job_values.h"
#include "compose/intake/run_settings.h"
#include "compose/intake/strict_arguments.h"
#include "compose/page/can_write_page.h"
#include "compose/page/compose_page.h"
#include "compose/page/replace_file.h"

namespace {

constexpr char kUsage[] =
    "usage: montaja [--proof=N] JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]";
constexpr char kCheckUsage[] =
    "usage: montaja --check [--warnings-as-errors] JOB [OUTPUT [WORK_DPI [OUTPUT_DPI "
    "[RESAMPLE]]]]";
constexpr char kProbeUsage[] = "usage: montaja --probe PICTURE...";

// The full usage, for --help; montaja(1) says the rest.
constexpr char kHelp[] =
    "\n"
    "       montaja --strict [--warnings-as-errors] [--proof=N] JOB OUTPUT [WORK_DPI ...]\n"
    "       montaja --check [--warnings-as-errors] JOB [OUTPUT [WORK_DPI ...]]\n"
    "       montaja --probe PICTURE...\n"
    "       montaja --help | -h | --version\n"
    "\n"
    "Composes the photo-book page the JSON job file JOB describes and saves it\n"
    "as OUTPUT, in the image format its name ends in (.jpg: JPEG, quality 96).\n"
    "File names in the job are read from JOB's folder. A job file named like\n"
    "an option is given with its folder: ./--help, ./--check.\n"
    "\n"
    "  --proof=N    a proof of the page at 1/N of its size (N: 2, 4 or 8)\n"
    "  --check      compose nothing: read JOB and its pictures' headers and print\n"
    "               one line per finding, \"WHERE: error: ...\" (unknown keys, wrong\n"
    "               values, elements that draw nothing, pictures that would not\n"
    "               load, an OUTPUT that cannot be saved, text after the root\n"
    "               object) or \"WHERE: warning: ...\" (a box or window reaching\n"
    "               past the page or outside its photo box, a stretched photo, one\n"
    "               printing below 150 pixels per inch, a page under 50 mm);\n"
    "               status 0 no error, 1 errors, 2 usage, 255 JOB cannot be read\n"
    "               or is not JSON\n"
    "  --strict     check as --check does (findings on standard error), then\n"
    "               compose only if there is no error: else status 4, nothing\n"
    "               written; WORK_DPI, OUTPUT_DPI and RESAMPLE must be whole\n"
    "               numbers and nothing may follow them\n"
    "  --warnings-as-errors  with --check or --strict: warnings count as errors\n"
    "  --probe      print one JSON line per PICTURE: its upright size, EXIF\n"
    "               orientation, format, depth, colour model and profile, or why\n"
    "               montaja refuses it; status 0 all read, 1 some refused, 2 usage\n"
    "  WORK_DPI     the page's pixels per inch (default 300): turns the marks' and\n"
    "               strip's millimetres into pixels; the job's sizes stay pixels\n"
    "  OUTPUT_DPI   the page's resolution (default WORK_DPI)\n"
    "  RESAMPLE     1 (default): resize the page to OUTPUT_DPI; other: only declare it\n"
    "  -h, --help   print this text\n"
    "  --version    print the version, the build and the libraries' versions\n"
    "\n"
    "Environment:\n"
    "  MONTAJA_COLOR_MANAGED  1 or true: colour-manage every job without a\n"
    "                         \"colorManaged\" key; 0, false, empty or unset: not\n"
    "  MONTAJA_STRICT         1 or true: every call as with --strict; 0, false,\n"
    "                         empty or unset: not\n"
    "  MONTAJA_CONSOLE        utf-8 or UTF-8: console lines as UTF-8 text; empty or\n"
    "                         unset: fixed texts in code page 936, names as given\n"
    "\n"
    "Exit status: 0 page saved; 1 an element failed (a picture missing or\n"
    "refused) or memory ran out, nothing saved; 2 usage; 3 the page could not be\n"
    "written; 4 --strict found errors, nothing composed; 255 the job cannot be\n"
    "read, is not JSON, holds a value of the wrong type (a text or an object\n"
    "where a number belongs), a number beyond 32 bits where a whole one belongs,\n"
    "or a page size outside 1 to 65500. Other values are taken without a word:\n"
    "an alpha above 1 as 1, an img_r of 4 or more mirrors the photo across its\n"
    "diagonal, a colour paints its last 24 bits (-1 white, 33554432 black);\n"
    "--check names each.\n";

void printVersion() {
  std::printf("montaja " MONTAJA_VERSION "\nbuild %s\n%s", montaja::libraryCodecsBuild().c_str(),
              montaja::libraryVersions().c_str());
}

// The job file as given, once the command line names it.
const char* jobName = nullptr;

int fail(int status, const std::string& message) {
  montaja::errorText("montaja: " + montaja::consoleName(message) + "\n");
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

int refuseEnvironment(const char* name, const char* value, const char* meaning) {
  return fail(montaja::kStatusUsage, std::string(name) + "=" + value + ": takes 1 or true (" +
                                         meaning + "), 0 or false (off)");
}

int refuseColourSwitch(const char* managed) {
  return refuseEnvironment("MONTAJA_COLOR_MANAGED", managed,
                           "colour management on for jobs without \"colorManaged\"");
}

// MONTAJA_CONSOLE: false for a value it does not take.
bool chooseConsole(const char* value) {
  montaja::ConsoleEncoding encoding;
  if (!montaja::consoleEncodingByEnvironment(value, encoding)) return false;
  montaja::setConsoleEncoding(encoding);
  return true;
}

int refuseConsole(const char* value) {
  return fail(montaja::kStatusUsage, std::string("MONTAJA_CONSOLE=") + value +
                                         ": takes utf-8 or UTF-8 (console lines in UTF-8), or "
                                         "empty (code page 936, as without it)");
}

// montaja --check [--warnings-as-errors] JOB [OUTPUT [WORK_DPI [OUTPUT_DPI
// [RESAMPLE]]]]: the findings on standard output.
int checkCommand(int argc, char** argv, const montaja::CommandOptions& options) {
  using namespace montaja;
  const int count = argc - options.firstOperand;
  if (count < 1 || count > 5) return fail(kStatusUsage, kCheckUsage);
  char** operands = argv + options.firstOperand;
  jobName = operands[0];
  RunSettings settings;
  const std::string problem = applyNumbersStrictly(std::max(0, count - 2), operands + 2, settings);
  if (!problem.empty()) return fail(kStatusUsage, problem);
  if (settings.workDpi <= 0 || settings.outputDpi <= 0) {
    return fail(kStatusUsage, "resolutions must be positive whole numbers");
  }
  const char* managed = std::getenv("MONTAJA_COLOR_MANAGED");
  if (!colorManagedByEnvironment(managed, settings.colorManaged)) {
    return refuseColourSwitch(managed);
  }
  const CheckResult result = checkJob(operands[0], count > 1 ? operands[1] : "", settings);
  for (const Finding& finding : result.findings) logLine(findingLine(finding));
  return checkStatus(result, options.warningsAsErrors);
}

// montaja --probe PICTURE...: one JSON line a picture on standard output.
int probeCommand(int argc, char** argv) {
  if (argc < 3) return fail(montaja::kStatusUsage, kProbeUsage);
  montaja::PictureOptions options;
  const char* managed = std::getenv("MONTAJA_COLOR_MANAGED");
  if (!montaja::colorManagedByEnvironment(managed, options.colorManaged)) {
    return refuseColourSwitch(managed);
  }
  return montaja::probePictures(std::vector<std::string>(argv + 2, argv + argc), options);
}

bool parseJob(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(text, root);
  } catch (const std::bad_alloc&) {
    // Memory, not the job: the line for a shortage says so.
    throw;
  } catch (const std::exception&) {  // nesting deeper than the reader allows
    return false;
  }
}

// Memory ran out where no element or encode turned it into a failure of its
// own (reading, parsing or copying the job, a check, the console lines).
int shortage() {
  try {
    const std::string job = jobName ? std::string(jobName) + ": " : "";
    return fail(montaja::kStatusElementFailed, job + "not enough memory");
  } catch (const std::bad_alloc&) {  // not even for the job's name
    std::fputs("montaja: not enough memory\n", stderr);
    return montaja::kStatusElementFailed;
  }
}

// The numbers after JOB and OUTPUT, read as they always were, or strictly.
std::string readNumbers(int count, char** operands, bool strict, montaja::RunSettings& settings) {
  if (strict) return montaja::applyNumbersStrictly(count - 2, operands + 2, settings);
  montaja::applyCommandLine(count + 1, operands - 1, settings);
  return "";
}

// montaja [--strict [--warnings-as-errors]] [--proof=N] JOB OUTPUT [...]
int composeCommand(int argc, char** argv, montaja::CommandOptions options) {
  using namespace montaja;
  const char* strict = std::getenv("MONTAJA_STRICT");
  bool strictByEnvironment = false;
  if (!switchByEnvironment(strict, strictByEnvironment)) {
    return refuseEnvironment("MONTAJA_STRICT", strict, "every call checked as with --strict");
  }
  options.strict = options.strict || strictByEnvironment;
  if (options.warningsAsErrors && !options.strict) {
    return fail(kStatusUsage, "--warnings-as-errors: only with --strict or --check");
  }
  const int count = argc - options.firstOperand;
  if (count < 2) return fail(kStatusUsage, kUsage);
  char** operands = argv + options.firstOperand;
  jobName = operands[0];
  RunSettings settings;
  settings.proof = options.proof;
  const std::string problem = readNumbers(count, operands, options.strict, settings);
  if (!problem.empty()) return fail(kStatusUsage, problem);
  const char* managed = std::getenv("MONTAJA_COLOR_MANAGED");
  if (!colorManagedByEnvironment(managed, settings.colorManaged)) {
    return refuseColourSwitch(managed);
  }
  if (settings.workDpi <= 0 || settings.outputDpi <= 0) {
    return fail(kStatusUsage, "resolutions must be positive whole numbers");
  }
  const std::string jobPath = operands[0];
  const std::string outputPath = operands[1];
  if (!canWrite(outputPath)) {
    return fail(kStatusUsage, outputPath + ": no image format for this file name");
  }
  if (options.strict &&
      !passesStrictCheck(jobPath, outputPath, settings, options.warningsAsErrors)) {
    return kStatusRefusedByCheck;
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
  // A page its folder cannot take is refused before it is composed.
  if (!canWriteBeside(outputPath, error)) {
    return fail(kStatusWriteFailed, outputPath + ": " + error);
  }
  const PageResult page =
      composePage(root["desc_file"], outputPath, jobDirectoryText(jobPath), settings);
  if (page.status == kStatusWriteFailed) return fail(page.status, outputPath + ": " + page.error);
  if (page.status != kStatusComposed) return fail(page.status, jobPath + ": " + page.error);
  return kStatusComposed;
}

int run(int argc, char** argv) {
  using namespace montaja;
  // Options only as the sole argument: with an OUTPUT after it, "--help"
  // is refused as no job name (./--help is the job file of that name).
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s%s", kUsage, kHelp);
    return kStatusComposed;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    printVersion();
    return kStatusComposed;
  }
  const char* console = std::getenv("MONTAJA_CONSOLE");
  if (!chooseConsole(console)) return refuseConsole(console);
  if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return probeCommand(argc, argv);
  CommandOptions options;
  const std::string problem = readCommandOptions(argc, argv, options);
  if (!problem.empty()) return fail(kStatusUsage, problem);
  return options.check ? checkCommand(argc, argv, options) : composeCommand(argc, argv, options);
}

}  // namespace

int main(int argc, char** argv) {
  montaja::setMemoryPolicy();
#ifdef SIGPIPE
  // A pipeline that stops reading our console lines must not stop the page:
  // it is still composed and saved, and the status tells what became of it.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // A file size limit is a write failure like a full disk: the page's write
  // fails (status 3), its temporary file goes, and the old page stays.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  try {
    montaja::runParallelLoopsOnOwnThreads();
    // Our own line says why a picture failed; the library's warnings would
    // only repeat it.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const cv::Exception& e) {
    if (e.code != cv::Error::StsNoMem) throw;
  }
  return shortage();
}
