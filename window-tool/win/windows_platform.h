// The Windows side of winmsg's Platform interface (user32, kernel32, shell32).
#pragma once

#include <string>
#include <vector>

#include "core/platform.h"

namespace winmsg {

class WindowsPlatform : public Platform {
public:
    std::string foldHalfWidth(const std::string& text) override;
    std::int32_t sendMessage(std::int32_t window, std::int32_t message, std::int32_t wParam,
                             std::int32_t lParam) override;
    std::int32_t sendMessageText(std::int32_t window, std::int32_t message,
                                 std::int32_t wParam, const char* text) override;
    std::int32_t postMessage(std::int32_t window, std::int32_t message, std::int32_t wParam,
                             std::int32_t lParam) override;
    Handle getSystemMenu(std::int32_t window) override;
    Handle findModule(const char* name) override;
    Handle loadModule(const char* name) override;
    Handle findFunction(Handle module, const char* name) override;
    void freeModule(Handle module) override;
    int callGetMenuItemCount(Handle function, Handle menu) override;
    void callRemoveMenu(Handle function, Handle menu, unsigned position,
                        unsigned flags) override;
    void messageBox(const std::string& text, const std::string& caption,
                    unsigned style) override;
    bool writeStdout(const char* data, std::size_t size) override;
};

// The process command line without the program name, each argument in code
// page 936 bytes. False when memory ran out.
bool readArguments(std::vector<std::string>& arguments);

}  // namespace winmsg
