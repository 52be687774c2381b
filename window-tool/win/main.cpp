// winmsg: sends or posts one window message, or strips a window's system
// menu. Always ends with exit code 0.
#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "core/message_texts.h"
#include "core/run_command.h"
#include "win/windows_platform.h"

int main() {
    winmsg::WindowsPlatform platform;
    try {
        std::vector<std::string> arguments;
        if (winmsg::readArguments(arguments)) {
            winmsg::runCommand(platform, arguments);
        } else {
            winmsg::reportOutOfMemory(platform);
        }
    } catch (const std::bad_alloc&) {
        winmsg::reportOutOfMemory(platform);
    }
    ExitProcess(0);
}
