/*
 * Checks the path the page will be saved to and adds error findings without stopping at the first
 * one. The file name is tested for an image format through canWritePage. Then the folder part of
 * the path is tested for existing, for being a directory and for allowing writes, and only the
 * first of these three that fails gives a finding.
 */
#include "compose/check/page_output.h"

#include <sys/stat.h>

#include <opencv2/core.hpp>

#include "compose/base/console_text.h"
#include "compose/codecs/library_codecs.h"
#include "compose/intake/run_settings.h"
#include "compose/page/can_write_page.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace montaja {
namespace {

bool hasImageFormat(const std::string& outputPath) {
  try {
    return canWritePage(outputPath);
  } catch (const cv::Exception&) {  // the library's codecs missing, too
    return false;
  }
}

// The folder the page is saved in: up to the last separator, "." without one.
std::string folderOf(const std::string& path) {
  const std::size_t end = path.find_last_of(kPathSeparators);
  if (end == std::string::npos) return ".";
  // Any of the separator characters ends the folder. For example, "out/page.jpg" gives "out",
  // "/page.jpg" gives "/" (a separator at 0 keeps the root, not an empty string) and "page.jpg"
  // gives ".".
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool writable(const std::string& folder) {
#ifdef _WIN32
  // Mode 2 asks for write permission only.
  return _access(folder.c_str(), 2) == 0;
#else
  // Creating a file in a directory needs both write and search permission on it, so both are asked
  // for.
  return access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

}  // namespace

void checkPageOutput(const std::string& outputPath, Findings& findings) {
  const std::string shown = consoleName(outputPath);
  if (!hasImageFormat(outputPath)) {
    findings.push_back(errorFinding(shown, "no image format for this file name; end it in .jpg"));
  }
  const std::string folder = folderOf(outputPath);
  struct stat status;
  // Any failing stat, whatever its cause, is reported as a missing folder.
  if (stat(folder.c_str(), &status) != 0) {
    findings.push_back(errorFinding(shown, "the folder " + consoleName(folder) +
                                               " does not exist, so the page cannot be saved; "
                                               "create it first"));
  } else if ((status.st_mode & S_IFMT) != S_IFDIR) {
    findings.push_back(errorFinding(
        shown, consoleName(folder) + " is not a folder; save the page elsewhere"));
  } else if (!writable(folder)) {
    findings.push_back(errorFinding(shown, "the folder " + consoleName(folder) +
                                               " cannot be written to; save the page elsewhere "
                                               "or allow writing there"));
  }
}

}  // namespace montaja
