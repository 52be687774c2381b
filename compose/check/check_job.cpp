#include "compose/check/check_job.h"

#include <json/reader.h>

#include <exception>
#include <new>

#include "compose/base/console_text.h"
#include "compose/check/element_geometry.h"
#include "compose/check/job_keys.h"
#include "compose/check/page_output.h"
#include "compose/check/picture_files.h"
#include "compose/check/printed_page.h"
#include "compose/check/trailing_text.h"
#include "compose/intake/job_text.h"
#include "compose/intake/job_values.h"

namespace montaja {
namespace {

CheckResult unreadable(const std::string& jobPath, const std::string& what) {
  return {false, {errorFinding(jobPath, what)}};
}

// "line L, column C" of a byte offset, both counted from 1.
std::string lineAndColumn(const std::string& text, std::ptrdiff_t offset) {
  int line = 1, column = 1;
  for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Empty when the text parses; else what says where it stops.
std::string parseError(const std::string& text, Json::Value& root) {
  Json::Reader reader;
  try {
    if (reader.parse(text, root)) return "";
  } catch (const std::bad_alloc&) {
    throw;  // memory, not the job: montaja's line for a shortage says so
  } catch (const std::exception&) {
    return "objects and arrays nested too deeply to read; flatten the job";
  }
  const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
  if (errors.empty()) return "not JSON; fix its syntax";
  std::string message = errors.front().message;
  if (!message.empty() && message.back() == '.') message.pop_back();
  return lineAndColumn(text, errors.front().offset_start) + ": " + message +
         "; the job file is not JSON: fix it there";
}

// Composing ignores what follows the root value, so a job pasted twice or a
// brace too many goes unseen there.
void checkTrailingText(const std::string& jobPath, const std::string& text, const Json::Value& root,
                       Findings& findings) {
  const std::size_t at = trailingText(text, static_cast<std::size_t>(root.getOffsetLimit()));
  if (at == std::string::npos) return;
  findings.push_back(errorFinding(
      jobPath, lineAndColumn(text, static_cast<std::ptrdiff_t>(at)) +
                   ": text after the job's root object, which montaja ignores; remove it, or "
                   "merge it into the root object"));
}

// The run's settings with the job's own root values; the defaults where a
// value is refused (its finding is checkKeysAndValues').
RunSettings jobSettings(const Json::Value& root, const RunSettings& settings) {
  RunSettings withJob = settings;
  Json::Value copy = root;
  try {
    readRootValues(copy, withJob);
  } catch (const JobValueError&) {
    withJob = settings;
  }
  return withJob;
}

}  // namespace

CheckResult checkJob(const std::string& jobPath, const std::string& outputPath,
                     const RunSettings& settings) {
  const std::string shown = consoleName(jobPath);
  std::string text, error;
  if (!readJobText(jobPath, text, error)) {
    const bool saysWhatToDo = error == kUtf16Job;
    return unreadable(shown, error + (saysWhatToDo ? "" : "; give the path of a readable job file"));
  }
  Json::Value root;
  error = parseError(text, root);
  if (!error.empty()) return unreadable(shown, error);
  if (!root.isObject()) {
    return unreadable(shown, "the job is not a JSON object; write it as {\"desc_file\": {...}}");
  }
  CheckResult result;
  checkTrailingText(shown, text, root, result.findings);
  checkKeysAndValues(root, result.findings);
  checkElementGeometry(root, result.findings);
  const RunSettings withJob = jobSettings(root, settings);
  checkPrintedPage(root, withJob, result.findings);
  checkPictureFiles(root, jobDirectoryText(jobPath), withJob, result.findings);
  if (!outputPath.empty()) checkPageOutput(outputPath, result.findings);
  return result;
}

int checkStatus(const CheckResult& result, bool warningsAsErrors) {
  if (!result.readable) return kCheckUnreadable;
  return errorCount(result.findings, warningsAsErrors) > 0 ? kCheckFindings : kCheckClean;
}

}  // namespace montaja
