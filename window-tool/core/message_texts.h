// The fixed texts of winmsg's message boxes and output, as code page 936
// bytes, and the box texts formatted from them.
#pragma once

#include <string>

#include "core/platform.h"

namespace winmsg {

// Fixed texts (code page 936 bytes).
namespace text {
extern const char* const kErrorCaption;        // "error"
extern const char* const kDllErrorCaption;     // "DLL ERROR"
extern const char* const kInternalErrorPattern;
extern const char* const kSubscriptOutOfRange; // 数组成员引用下标超出定义范围
extern const char* const kModuleNotFoundPattern;
extern const char* const kFunctionNotFoundPattern;
extern const char* const kOutOfMemory;         // 内存不足
extern const char* const kRemoveOver;          // "remove over"
}  // namespace text

// Error number and position code of the missing-position box: the first
// number is the command (1 swmnumber, 2 swmstring, 3 removesystemmenu,
// 4 postmessage), the second the position that was about to be read (2 … 5).
constexpr int kSubscriptErrorNumber = 1;

// The exact text of the missing-position box.
std::string missingPositionText(int command, int position);
std::string moduleNotFoundText(const char* module);
std::string functionNotFoundText(const char* module, const char* function);

// Shows the "内存不足" box.
void reportOutOfMemory(Platform& platform);

}  // namespace winmsg
