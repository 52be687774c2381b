#pragma once
// The process-wide settings of one montaja run: filled from the command line
// and the job file's root object before the page is composed, then only read.

#include <json/value.h>

#include <string>

namespace montaja {

struct RunSettings {
  int workDpi = 300;
  int outputDpi = 300;
  int resampleOutput = 1;   // only the value 1 turns resampling on
  std::string barcodeFile;  // UTF-8 as in the job file; empty for no barcode
  // Print-mark sizes in pixels at workDpi.
  float spineLinePx = 0;
  int spineSizePx = 0;
  float sideLinePx = 0;
  float cornerWidthPx = 0;
  float cornerHeightPx = 0;
  // 1: the print page. 2, 4 or 8: a proof of it at that fraction of its
  // size (--proof=N); the mark sizes above are then the proof's.
  int proof = 1;
  // Pictures converted from their embedded colour profiles to sRGB, and the
  // page marked sRGB: the job's "colorManaged", else the environment's
  // MONTAJA_COLOR_MANAGED (1 or true).
  bool colorManaged = false;
};

// Positions 3 to 6 of the command line (argv[0] is the program), read with
// atoi's rules: 3 sets both resolutions, 4 the output resolution, 5 the
// resample switch; 6 is read and has no effect.
void applyCommandLine(int argc, const char* const* argv, RunSettings& settings);

// The N of a "--proof=N" argument (2, 4 or 8); 0 when `argument` starts
// with "--proof=" but names no such scale; 1 when it is no proof option.
int proofOption(const char* argument);

// The separator the base directory of element files ends in, and the
// characters that separate folders in a path: on Linux '\\' is part of a
// file name.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparator = '/';
constexpr char kPathSeparators[] = "/";
#endif

// The job file's directory: the path up to its last separator, or "."
// followed by kPathSeparator when it has none.
std::string jobDirectoryText(const std::string& jobPath);

// Reads an environment switch's value (nullptr when unset) into `on`: "1"
// and "true" turn it on; "0", "false", the empty value and unset leave it
// off. False, `on` untouched, for any other value.
bool switchByEnvironment(const char* value, bool& on);

// Reads MONTAJA_COLOR_MANAGED's value (nullptr when unset) into `managed`,
// the default of every job that does not say: "1" and "true" turn colour
// management on; "0", "false", the empty value and unset leave it off.
// False, `managed` untouched, for any other value.
bool colorManagedByEnvironment(const char* value, bool& managed);

// Copies the root values (barcode name, mark sizes in millimetres converted
// at workDpi) into the settings. Throws JobValueError for wrongly typed or
// out-of-range values.
void readRootValues(Json::Value& root, RunSettings& settings);

}  // namespace montaja
