/*
 * Dispatches one command line. The first argument picks the command, and an ArgumentReader fetches
 * and parses the later positions in order. The platform then sends or posts the message, and its
 * 32-bit result is printed as decimal text. The menu command instead uses a MenuFunctions object
 * that exists only inside that case.
 */
#include "core/run_command.h"

#include <cstdio>

#include "core/menu_functions.h"
#include "core/message_texts.h"
#include "core/parse_int_argument.h"
#include "core/remove_system_menu.h"
#include "core/write_output.h"

namespace winmsg {

namespace {

// The command words, in the order they are compared.
enum Command { kSwmNumber = 1, kSwmString = 2, kRemoveSystemMenu = 3, kPostMessage = 4 };
struct CommandWord {
    const char* word;
    Command command;
};
// Matching is exact and case-sensitive, so "SwmNumber" matches nothing and the run does nothing.
const CommandWord kCommands[] = {
    {"swmnumber", kSwmNumber},
    {"swmstring", kSwmString},
    {"removesystemmenu", kRemoveSystemMenu},
    {"postmessage", kPostMessage},
};

// Reads the arguments of one command in position order; the first missing
// position shows the error box and stops every later read.
class ArgumentReader {
public:
    // The reader holds a reference to the argument vector, so the vector must outlive the reader
    // and every pointer textual hands out.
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
        // Position 1 is the command word at index 0. With {"swmnumber", "5", "6"}, position 4
        // gives index 3, which is past size 3, so the box shows command 1 and position 4.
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

void writeNumber(Platform& platform, std::int32_t value) {
    // Sixteen bytes hold the longest value, "-2147483648", which is 11 characters plus the
    // terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    writeOutput(platform, digits);
}

}  // namespace

void runCommand(Platform& platform, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    // Value-initialised to 0, which names no command; the found flag keeps it from reaching the
    // switch.
    Command command = Command();
    bool found = false;
    for (const CommandWord& entry : kCommands) {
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
        // The && chain stops at the first failed read, so at most one error box appears and
        // nothing is sent.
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
        // Created only after the window position was read, so a missing position binds and loads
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
