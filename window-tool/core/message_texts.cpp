/*
 * Builds the message-box texts by filling the fixed patterns through one measure-then-write
 * snprintf helper, and shows the out-of-memory box. Each pattern's conversions must match the
 * types and count of the values passed with it.
 */
#include "core/message_texts.h"

#include <cstdio>

namespace winmsg {

namespace text {
const char* const kErrorCaption = "error";
const char* const kDllErrorCaption = "DLL ERROR";
// "program internal error number is %d. \r\n%s\r\n错误位置:%d,%d"
const char* const kInternalErrorPattern =
    "program internal error number is %d. \r\n%s\r\n"
    "\xB4\xED\xCE\xF3\xCE\xBB\xD6\xC3:%d,%d";
// "数组成员引用下标超出定义范围"
const char* const kSubscriptOutOfRange =
    "\xCA\xFD\xD7\xE9\xB3\xC9\xD4\xB1\xD2\xFD\xD3\xC3\xCF\xC2\xB1\xEA"
    "\xB3\xAC\xB3\xF6\xB6\xA8\xD2\xE5\xB7\xB6\xCE\xA7";
// "同目录下无法找到DLL文件:\"%s\".请与作者联系."
const char* const kModuleNotFoundPattern =
    "\xCD\xAC\xC4\xBF\xC2\xBC\xCF\xC2\xCE\xDE\xB7\xA8\xD5\xD2\xB5\xBD"
    "DLL\xCE\xC4\xBC\xFE:\"%s\".\xC7\xEB\xD3\xEB\xD7\xF7\xD5\xDF\xC1\xAA\xCF\xB5.";
// "无法定位DLL文件:\"%s\"当中的\"%s\"函数."
const char* const kFunctionNotFoundPattern =
    "\xCE\xDE\xB7\xA8\xB6\xA8\xCE\xBB"
    "DLL\xCE\xC4\xBC\xFE:\"%s\"\xB5\xB1\xD6\xD0\xB5\xC4\"%s\"\xBA\xAF\xCA\xFD.";
// "内存不足"
const char* const kOutOfMemory = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";
const char* const kRemoveOver = "remove over";
}  // namespace text

namespace {

// Formats with a pattern that has exactly the conversions given.
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    // A null buffer of size zero makes snprintf count without writing; "%d" with -12 returns 3.
    int size = std::snprintf(nullptr, 0, pattern, values...);
    // A negative count from a format error and an empty result both give an empty string.
    if (size <= 0) return std::string();
    // The extra byte is room for the terminator snprintf writes. The resize then drops it, so the
    // example ends with size 3.
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern, values...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace

std::string missingPositionText(int command, int position) {
    // The four values fill the pattern's %d, %s, %d, %d in that order. A swmnumber run that lacks
    // position 4 ends the text with "1,4" after the colon.
    return format(text::kInternalErrorPattern, kSubscriptErrorNumber,
                  text::kSubscriptOutOfRange, command, position);
}

std::string moduleNotFoundText(const char* module) {
    return format(text::kModuleNotFoundPattern, module);
}

std::string functionNotFoundText(const char* module, const char* function) {
    return format(text::kFunctionNotFoundPattern, module, function);
}

void reportOutOfMemory(Platform& platform) {
    platform.messageBox(text::kOutOfMemory, text::kErrorCaption, kIconError);
}

}  // namespace winmsg
