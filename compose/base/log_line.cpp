/*
 * Sends every console line through put. On a UTF-8 console put first makes the line well-formed,
 * then either writes it or, while the calling thread has a RecordingConsole, appends it to that
 * thread's record. replay later writes the record's lines in order through the same write, without
 * escaping them again. The record pointer is thread_local, so each thread records on its own, and
 * a nested RecordingConsole puts back the outer record when it is destroyed. logLine swaps a fixed
 * message for its UTF-8 form before printable escapes control bytes.
 */
#include "compose/base/log_line.h"

#include <new>
#include <opencv2/core.hpp>

#include "compose/base/console_text.h"

namespace montaja {
namespace {

// The current thread's record, or null to write directly. A RecordingConsole sets it and later
// restores it.
thread_local ConsoleRecord* recording = nullptr;

// The fixed messages as UTF-8, for a UTF-8 console.
struct FixedText {
  const char* codePage936;
  const char* utf8;
};
constexpr FixedText kFixedTexts[] = {
    {logtext::kLoadFailed,
     "\xE5\x8A\xA0\xE8\xBD\xBD\xE5\x9B\xBE\xE7\x89\x87\xE5\xA4\xB1\xE8\xB4\xA5"},
    {logtext::kSingleChannel, "\xE5\x8D\x95\xE9\x80\x9A\xE9\x81\x93\xE5\x9B\xBE\xE7\x89\x87"},
    {logtext::kGreyPng, "PNG\xE7\x81\xB0\xE5\xBA\xA6\xE5\x9B\xBE\xE7\x89\x87"},
    {logtext::kDepthTo8Bit,
     "\xE4\xBF\xAE\xE6\x94\xB9\xE5\x9B\xBE\xE7\x89\x87"
     "depth"
     "\xE4\xB8\xBA"
     "8"
     "\xE4\xBD\x8D"},
    {logtext::kOpacity,
     "\xE4\xBF\xAE\xE6\x94\xB9\xE5\x9B\xBE\xE7\x89\x87\xE9\x80\x8F\xE6\x98\x8E\xE5\xBA\xA6\xE4\xB8\xBA"},
};

// A loader line as the console's encoding writes it: a fixed message in
// UTF-8 when asked for. No other line equals one (a path holds a separator,
// the rest are numbers).
std::string inConsoleEncoding(const std::string& text) {
  if (consoleEncoding() != ConsoleEncoding::kUtf8) return text;
  for (const FixedText& fixed : kFixedTexts) {
    // The comparison is over the whole line, so only a line that is exactly a fixed message is
    // translated. kOrientation has no entry and is written unchanged.
    if (text == fixed.codePage936) return fixed.utf8;
  }
  return text;
}

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Only stdout is flushed here; the C standard never fully buffers stderr.
  if (stream == stdout) std::fflush(stdout);
}

void put(std::FILE* stream, std::string text) {
  // The escaping happens before recording, so the recorded lines are already in their final form
  // when replay writes them.
  if (consoleEncoding() == ConsoleEncoding::kUtf8) text = wellFormedUtf8(text);
  if (recording) {
    recording->add(stream, std::move(text));
  } else {
    write(stream, text);
  }
}

}  // namespace

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: a tab (0x09) becomes \x09, while bytes of 128 and above pass through untouched.
    if (byte < 32 || byte == 127) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

void logLine(const std::string& text) { put(stdout, printable(inConsoleEncoding(text)) + "\n"); }

void noteLine(const std::string& path, const std::string& text) {
  put(stderr, "montaja: " + printable(consoleName(path)) + ": " + printable(text) + "\n");
}

void errorText(const std::string& text) {
  const bool ended = !text.empty() && text.back() == '\n';
  // Only one final newline is spared. "a\n\n" is written as a\x0A followed by a real newline.
  put(stderr, printable(ended ? text.substr(0, text.size() - 1) : text) + (ended ? "\n" : ""));
}

void ConsoleRecord::replay() const {
  for (const auto& line : lines_) write(line.first, line.second);
}

// Saving the previous pointer lets recordings nest. They must be destroyed in the reverse order of
// their creation.
RecordingConsole::RecordingConsole(ConsoleRecord& record) : previous_(recording) {
  recording = &record;
}

RecordingConsole::~RecordingConsole() { recording = previous_; }

bool RecordingConsole::active() { return recording != nullptr; }

void retryShortageInTurn(const std::exception& e) {
  const auto* library = dynamic_cast<const cv::Exception*>(&e);
  // Both kinds of shortage count: std::bad_alloc, and OpenCV's StsNoMem.
  const bool shortage =
      dynamic_cast<const std::bad_alloc*>(&e) || (library && library->code == cv::Error::StsNoMem);
  // Any other exception, or a shortage while nothing is being recorded, returns here, and the
  // caller reports it as its own failure.
  if (shortage && RecordingConsole::active()) throw UnrecordableStep();
}

}  // namespace montaja
