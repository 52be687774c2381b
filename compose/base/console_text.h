#pragma once
// The encoding of montaja's console lines. By default they are the bytes
// the console reader has always taken: the fixed messages in code page 936,
// names as the system gives them (the ANSI code page on Windows). A
// pipeline that reads UTF-8 asks for it (MONTAJA_CONSOLE=utf-8): every line
// is then UTF-8 text, on both platforms.

#include <string>

namespace montaja {

enum class ConsoleEncoding { kCodePage936, kUtf8 };

// MONTAJA_CONSOLE's value (null when unset): unset or empty, code page 936;
// "utf-8" or "UTF-8", UTF-8. False for any other value.
bool consoleEncodingByEnvironment(const char* value, ConsoleEncoding& encoding);

// Set once, before the first line is written.
void setConsoleEncoding(ConsoleEncoding encoding);
ConsoleEncoding consoleEncoding();

// Text in the system's narrow encoding (a path, a command-line argument) as
// UTF-8: converted from the ANSI code page on Windows, as it is elsewhere.
std::string systemTextAsUtf8(const std::string& text);

// A name the system gave as a console line shows it: systemTextAsUtf8 on a
// UTF-8 console, else as it is.
std::string consoleName(const std::string& name);

// `text` with every byte that is no part of a well-formed UTF-8 character
// written as \xHH, so that a UTF-8 reader takes every line.
std::string wellFormedUtf8(const std::string& text);

}  // namespace montaja
