#include "compose/base/log_line.h"

#include <new>
#include <opencv2/core.hpp>

namespace montaja {
namespace {

thread_local ConsoleRecord* recording = nullptr;

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (stream == stdout) std::fflush(stdout);
}

void put(std::FILE* stream, std::string text) {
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

void logLine(const std::string& text) { put(stdout, printable(text) + "\n"); }

void noteLine(const std::string& path, const std::string& text) {
  put(stderr, "montaja: " + printable(path) + ": " + printable(text) + "\n");
}

void errorText(const std::string& text) {
  const bool ended = !text.empty() && text.back() == '\n';
  put(stderr, printable(ended ? text.substr(0, text.size() - 1) : text) + (ended ? "\n" : ""));
}

void ConsoleRecord::replay() const {
  for (const auto& line : lines_) write(line.first, line.second);
}

RecordingConsole::RecordingConsole(ConsoleRecord& record) : previous_(recording) {
  recording = &record;
}

RecordingConsole::~RecordingConsole() { recording = previous_; }

bool RecordingConsole::active() { return recording != nullptr; }

void retryShortageInTurn(const std::exception& e) {
  const auto* library = dynamic_cast<const cv::Exception*>(&e);
  const bool shortage =
      dynamic_cast<const std::bad_alloc*>(&e) || (library && library->code == cv::Error::StsNoMem);
  if (shortage && RecordingConsole::active()) throw UnrecordableStep();
}

}  // namespace montaja
