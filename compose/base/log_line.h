#pragma once
// The console: the loader's log, one message per line on standard output,
// and the notes every step writes on standard error. Work done ahead of its
// turn (on another thread) records its lines instead, and they are written
// when its turn comes, in their order, as if the work had run then. On a
// UTF-8 console (console_text.h) every line is written as wellFormedUtf8
// makes it.

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace montaja {

// `text` with its control characters (bytes 0 to 31 and 127: escape
// sequences, CR, LF, tab) written as \xHH, so that a picture name from a job
// can neither split a console line nor drive the terminal. Every other byte
// stays as it is, code page 936 and UTF-8 names included.
std::string printable(const std::string& text);

// Writes printable(text), then "\n", then flushes standard output, so that a
// caller watching the console sees each step as it happens. A fixed message
// (logtext) is written in the console's encoding (console_text.h).
void logLine(const std::string& text);

// Why a picture file was refused, for the shop's engineer: "montaja: PATH:
// TEXT" on standard error (both printable, the path as consoleName shows
// it), before the loader's failure line.
void noteLine(const std::string& path, const std::string& text);

// Writes `text` on standard error, printable but for a final "\n".
void errorText(const std::string& text);

// Lines held back, each with the stream it goes to.
class ConsoleRecord {
 public:
  void add(std::FILE* stream, std::string text) { lines_.emplace_back(stream, std::move(text)); }
  // Writes the lines as they would have been written, standard output
  // flushed after each.
  void replay() const;

 private:
  std::vector<std::pair<std::FILE*, std::string>> lines_;
};

// While one exists, the calling thread's console lines go into `record`.
class RecordingConsole {
 public:
  explicit RecordingConsole(ConsoleRecord& record);
  ~RecordingConsole();
  RecordingConsole(const RecordingConsole&) = delete;
  RecordingConsole& operator=(const RecordingConsole&) = delete;

  // Whether the calling thread's lines are being recorded.
  static bool active();

 private:
  ConsoleRecord* previous_;
};

// Thrown by a step whose console output cannot be recorded (a library
// writing on its own) while lines are being recorded: the work must wait for
// its turn. Not a std::exception, so that no handler of failures takes it.
struct UnrecordableStep {};

// Called by a step that turns a shortage of memory (`e`: std::bad_alloc, or
// the image library's out-of-memory error) into a failure of its own. Ahead
// of its turn it throws UnrecordableStep instead: the element is prepared
// again in its turn, once the elements before it are drawn and freed, so a
// page fails for want of memory only where one element after the other
// would. Otherwise, and in turn, it returns.
void retryShortageInTurn(const std::exception& e);

// The fixed messages, as code page 936 (GBK) bytes: the console reader
// expects them in that encoding on every platform, unless it asks for UTF-8.
namespace logtext {
inline constexpr char kLoadFailed[] = "\xBC\xD3\xD4\xD8\xCD\xBC\xC6\xAC\xCA\xA7\xB0\xDC";
inline constexpr char kSingleChannel[] = "\xB5\xA5\xCD\xA8\xB5\xC0\xCD\xBC\xC6\xAC";
inline constexpr char kGreyPng[] = "PNG\xBB\xD2\xB6\xC8\xCD\xBC\xC6\xAC";
inline constexpr char kDepthTo8Bit[] =
    "\xD0\xDE\xB8\xC4\xCD\xBC\xC6\xAC"
    "depth"
    "\xCE\xAA"
    "8"
    "\xCE\xBB";
inline constexpr char kOpacity[] =
    "\xD0\xDE\xB8\xC4\xCD\xBC\xC6\xAC\xCD\xB8\xC3\xF7\xB6\xC8\xCE\xAA";
inline constexpr char kOrientation[] = "orientation";
}  // namespace logtext

}  // namespace montaja
