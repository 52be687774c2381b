// A UTF-8 console: MONTAJA_CONSOLE's values, and lines a UTF-8 reader
// always takes, whatever bytes a name holds.

#include "compose/base/console_text.h"

#include <gtest/gtest.h>

namespace montaja {
namespace {

// Each case gives the environment value (nullptr for unset), whether consoleEncodingByEnvironment
// accepts it, and the encoding it then sets. Unset and empty both mean code page 936. Only the
// exact spellings utf-8 and UTF-8 mean UTF-8, so utf8 or a trailing space is refused.
TEST(ConsoleText, TakesUtf8OrNothing) {
  const struct {
    const char* value;
    bool taken;
    ConsoleEncoding encoding;
  } cases[] = {
      {nullptr, true, ConsoleEncoding::kCodePage936}, {"", true, ConsoleEncoding::kCodePage936},
      {"utf-8", true, ConsoleEncoding::kUtf8},        {"UTF-8", true, ConsoleEncoding::kUtf8},
      {"utf8", false, {}},                            {"gbk", false, {}},
      {"utf-8 ", false, {}},                          {"1", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // Seeded with the other encoding, so a passing case shows that the call wrote the value.
    ConsoleEncoding encoding = c.encoding == ConsoleEncoding::kUtf8 ? ConsoleEncoding::kCodePage936
                                                                     : ConsoleEncoding::kUtf8;
    EXPECT_EQ(consoleEncodingByEnvironment(c.value, encoding), c.taken);
    if (c.taken) {
      EXPECT_EQ(encoding, c.encoding);
    }
  }
}

TEST(ConsoleText, WritesBytesNoUtf8ReaderTakesAsHex) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain \\ %41", "plain \\ %41"},
      {"\xE6\xB5\xB7 \xC3\xA9 \xF0\x9F\x93\xB7", "\xE6\xB5\xB7 \xC3\xA9 \xF0\x9F\x93\xB7"},
      {"\xBA\xA3\xB8\xDB.jpg", "\\xBA\\xA3\\xB8\\xDB.jpg"},  // code page 936
      {"\xC0\x80 \xE0\x80\x80", "\\xC0\\x80 \\xE0\\x80\\x80"},  // overlong forms
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                      // a surrogate
      {"\xF4\x90\x80\x80 \xF5", "\\xF4\\x90\\x80\\x80 \\xF5"},  // past U+10FFFF
      {"\xE6\xB5", "\\xE6\\xB5"},                               // cut short
      {"\xE6\xB5x", "\\xE6\\xB5x"},
  };
  // Each byte outside well-formed UTF-8 comes back as \xHH in upper-case hex. Backslashes, percent
  // signs and the ASCII that follows a cut-short sequence pass through unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(wellFormedUtf8(c.text), c.shown);
  }
}

}  // namespace
}  // namespace montaja
