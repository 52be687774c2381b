#include "compose/check/check_job.h"

#include <json/reader.h>

#include <exception>
#include <new>

#include "compose/base/console_text.h"
#include "compose/check/element_geometry.h"
#include "compose/check/job_keys.h"
#include "compose/check/page_output.h"
#include "compose/check/picture_files.h"
#include "compose/intake/job_text.h"
#include "compose/intake/job_values.h"

namespace montaja {
namespace {

CheckResult unreadable(const std::string& line) { return {kCheckUnreadable, {line}}; }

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

// Empty when the text parses; else the line that says where it stops.
std::string parseError(const std::string& jobPath, const std::string& text, Json::Value& root) {
  Json::Reader reader;
  try {
    if (reader.parse(text, root)) return "";
  } catch (const std::bad_alloc&) {
    throw;  // memory, not the job: montaja's line for a shortage says so
  } catch (const std::exception&) {
    return jobPath + ": objects and arrays nested too deeply to read; flatten the job";
  }
  const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
  if (errors.empty()) return jobPath + ": not JSON; fix its syntax";
  std::string message = errors.front().message;
  if (!message.empty() && message.back() == '.') message.pop_back();
  return jobPath + ": " + lineAndColumn(text, errors.front().offset_start) + ": " + message +
         "; the job file is not JSON: fix it there";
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
    return unreadable(shown + ": " + error +
                      (saysWhatToDo ? "" : "; give the path of a readable job file"));
  }
  Json::Value root;
  error = parseError(shown, text, root);
  if (!error.empty()) return unreadable(error);
  if (!root.isObject()) {
    return unreadable(shown +
                      ": the job is not a JSON object; write it as {\"desc_file\": {...}}");
  }
  CheckResult result;
  checkKeysAndValues(root, result.lines);
  checkElementGeometry(root, result.lines);
  checkPictureFiles(root, jobDirectoryText(jobPath), jobSettings(root, settings), result.lines);
  if (!outputPath.empty()) checkPageOutput(outputPath, result.lines);
  result.status = result.lines.empty() ? kCheckClean : kCheckFindings;
  return result;
}

}  // namespace montaja
