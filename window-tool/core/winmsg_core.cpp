/*
 * Holds the whole core in one unit: the fixed texts and their formatting, argument parsing,
 * chunked output, the lazy user32 binding and command dispatch. runCommand picks the command from
 * the first argument and reads each later position through ArgumentReader and parseIntArgument. It
 * then calls the platform; results leave through writeOutput, and errors through message boxes.
 * Only the remove-system-menu path binds GetMenuItemCount and RemoveMenu, through a MenuFunctions
 * object that caches the module and both addresses until release.
 */
#include "core/winmsg_core.h"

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

const char* const kUser32 = "user32";
const char* const kGetMenuItemCount = "GetMenuItemCount";
const char* const kRemoveMenu = "RemoveMenu";

// The command words, in the order they are compared.
enum Command { kSwmNumber = 1, kSwmString = 2, kRemoveSystemMenu = 3, kPostMessage = 4 };
struct CommandWord {
    const char* word;
    Command command;
};
const CommandWord kCommands[] = {
    {"swmnumber", kSwmNumber},
    {"swmstring", kSwmString},
    {"removesystemmenu", kRemoveSystemMenu},
    {"postmessage", kPostMessage},
};

// Formats with a pattern that has exactly the conversions given.
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    // A null buffer of size zero only counts; "%d" with 255 returns 3.
    int size = std::snprintf(nullptr, 0, pattern, values...);
    if (size <= 0) return std::string();
    // The extra byte is room for the terminator snprintf writes. The resize then drops it, leaving
    // size 3.
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern, values...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Bytes 0x81 to 0xFE open a two-byte character in code page 936; any other byte stands alone.
bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// These are the six characters isspace accepts in the C locale, tested directly so the current
// locale has no effect.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the arguments of one command in position order; the first missing
// position shows the error box and stops every later read.
class ArgumentReader {
public:
    ArgumentReader(Platform& platform, const std::vector<std::string>& arguments,
                   Command command)
        : platform_(platform), arguments_(arguments), command_(command) {}

    // position counts from 1 for the command word.
    bool integer(int position, std::int32_t& value) {
        const std::string* argument = at(position);
        if (argument == nullptr) return false;
        value = parseIntArgument(platform_, *argument);
        return true;
    }

    bool textual(int position, const std::string*& value) {
        value = at(position);
        return value != nullptr;
    }

private:
    const std::string* at(int position) {
        // Position 1 is the command word at index 0. With three arguments, position 4 gives index
        // 3, which fails the check and shows the box with the command's number and 4.
        std::size_t index = static_cast<std::size_t>(position - 1);
        if (index < arguments_.size()) return &arguments_[index];
        platform_.messageBox(missingPositionText(command_, position), text::kErrorCaption,
                             kIconError);
        return nullptr;
    }

    Platform& platform_;
    const std::vector<std::string>& arguments_;
    Command command_;
};

// format sizes its own buffer, so every int32 fits, including "-2147483648" at 11 characters.
void writeNumber(Platform& platform, std::int32_t value) {
    writeOutput(platform, format("%d", static_cast<int>(value)));
}

}  // namespace

std::string foldSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        // A lead byte at the end has no trail and is copied as a single byte.
        if (isLeadByte(byte) && i + 1 < text.size()) {
            unsigned char trail = static_cast<unsigned char>(text[i + 1]);
            if (byte == 0xA3 && trail == 0xAF) {
                out += '/';  // "／"
            } else if (byte == 0xA3 && trail == 0xDC) {
                out += '\\';  // "＼"
            } else {
                out += text[i];
                out += text[i + 1];
            }
            // Consuming the trail here means it is never read as a lead byte. A trail in the ASCII
            // range, such as 0x5C, stays attached to its lead instead of being seen as a
            // backslash.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::int32_t readDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic: outside the 32-bit range the value wraps modulo
    // 2^32, the same on every build (no undefined behaviour).
    std::uint32_t total = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        total = total * 10u + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    // For that example the total becomes 2^32 - 12, which the cast turns back into -12. Values
    // past 32 bits wrap, so "4294967297" gives 1.
    if (negative) total = 0u - total;
    return static_cast<std::int32_t>(total);
}

std::int32_t parseIntArgument(Platform& platform, const std::string& argument) {
    if (argument.empty()) return 0;
    // Slash pairs are replaced before the platform's folding sees the text. An empty argument
    // returns 0 without any platform call.
    return readDecimal(platform.foldHalfWidth(foldSlashes(argument)));
}

void writeOutput(Platform& platform, const std::string& text) {
    std::size_t offset = 0;
    // 2500 bytes go out as pieces of 1024, 1024 and 452; an empty text writes nothing.
    while (offset < text.size()) {
        std::size_t piece = text.size() - offset;
        if (piece > kMaxOutputPiece) piece = kMaxOutputPiece;
        // A failed write drops the rest of the text, with no retry and no box.
        if (!platform.writeStdout(text.data() + offset, piece)) return;
        offset += piece;
    }
}

std::string missingPositionText(int command, int position) {
    // The four values fill the pattern's %d, %s, %d, %d in that order.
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

bool MenuFunctions::bind(const char* function, Handle& address) {
    // A bound address skips every lookup, so the module search and any error box happen at most
    // once per function until release.
    if (address != 0) return true;
    if (module_ == 0) {
        module_ = platform_.findModule(kUser32);
        if (module_ == 0) {
            // Only a module loaded here is flagged for freeing; a module already in the process is
            // borrowed and left loaded.
            module_ = platform_.loadModule(kUser32);
            moduleLoaded_ = module_ != 0;
        }
        if (module_ == 0) {
            platform_.messageBox(moduleNotFoundText(kUser32), text::kDllErrorCaption,
                                 kIconError);
            return false;
        }
    }
    // If this lookup fails, module_ stays set, so a later bind reuses it without searching for the
    // module again.
    address = platform_.findFunction(module_, function);
    if (address == 0) {
        platform_.messageBox(functionNotFoundText(kUser32, function), text::kDllErrorCaption,
                             kIconError);
        return false;
    }
    return true;
}

bool MenuFunctions::getMenuItemCount(Handle menu, int& count) {
    if (!bind(kGetMenuItemCount, getMenuItemCount_)) return false;
    count = platform_.callGetMenuItemCount(getMenuItemCount_, menu);
    return true;
}

bool MenuFunctions::removeMenu(Handle menu, unsigned position, unsigned flags) {
    if (!bind(kRemoveMenu, removeMenu_)) return false;
    platform_.callRemoveMenu(removeMenu_, menu, position, flags);
    return true;
}

void MenuFunctions::release() {
    // Clearing the flag means a second release frees nothing, for example the destructor's call
    // after the explicit one in runCommand.
    if (moduleLoaded_) platform_.freeModule(module_);
    moduleLoaded_ = false;
    module_ = 0;
    getMenuItemCount_ = 0;
    removeMenu_ = 0;
}

bool removeSystemMenu(Platform& platform, MenuFunctions& functions, std::int32_t window,
                      std::string& result) {
    Handle menu = platform.getSystemMenu(window);
    int count = 0;
    if (!functions.getMenuItemCount(menu, count)) return false;
    // Removing from the last position leaves the earlier positions unchanged. A count of 3 removes
    // 2, 1, then 0, and a count of -1 removes nothing.
    while (count > 0) {
        if (!functions.removeMenu(menu, static_cast<unsigned>(count - 1), kByPosition))
            return false;
        --count;
    }
    // The result is set only after every removal step succeeded.
    result = text::kRemoveOver;
    return true;
}

void runCommand(Platform& platform, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    Command command = Command();
    bool found = false;
    for (const CommandWord& entry : kCommands) {
        // The comparison is byte for byte and case-sensitive, and the first matching word wins. An
        // unknown word ends the run without output.
        if (arguments[0] == entry.word) {
            command = entry.command;
            found = true;
            break;
        }
    }
    if (!found) return;

    ArgumentReader read(platform, arguments, command);
    std::int32_t window = 0, message = 0, wParam = 0, lParam = 0;
    switch (command) {
    case kSwmNumber:
        // The && chain stops at the first missing position, so at most one error box appears and
        // no message is sent.
        if (read.integer(2, window) && read.integer(3, message) && read.integer(4, wParam) &&
            read.integer(5, lParam))
            writeNumber(platform, platform.sendMessage(window, message, wParam, lParam));
        break;
    case kSwmString: {
        const std::string* value = nullptr;
        if (read.integer(2, window) && read.integer(3, message) && read.integer(4, wParam) &&
            read.textual(5, value))
            writeNumber(platform,
                        platform.sendMessageText(window, message, wParam, value->c_str()));
        break;
    }
    case kRemoveSystemMenu: {
        if (!read.integer(2, window)) break;
        // Created only after position 2 was read, so a missing window position binds and loads
        // nothing.
        MenuFunctions functions(platform);
        std::string result;
        if (removeSystemMenu(platform, functions, window, result)) writeOutput(platform, result);
        functions.release();  // modules loaded for the binding are freed at exit
        break;
    }
    case kPostMessage:
        if (read.integer(2, window) && read.integer(3, message) && read.integer(4, wParam) &&
            read.integer(5, lParam))
            writeNumber(platform, platform.postMessage(window, message, wParam, lParam));
        break;
    }
}

}  // namespace winmsg
