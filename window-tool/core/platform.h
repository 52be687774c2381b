// The narrow interface through which winmsg's core reaches Windows. The
// Windows layer (win/) implements it with user32, kernel32 and shell32; the
// unit tests implement it with a fake, so the core runs natively anywhere.
//
// All texts are byte strings: the arguments arrive converted to code page 936
// and every message-box text is code page 936 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace winmsg {

// An opaque Windows handle (HWND, HMENU, HMODULE, function address) as an
// integer wide enough for any pointer; 0 means "none".
using Handle = std::uintptr_t;

// MB_ICONERROR, the only style the tool gives its message boxes.
constexpr unsigned kIconError = 0x10;
// MF_BYPOSITION for RemoveMenu.
constexpr unsigned kByPosition = 0x400;
// Largest piece handed to one WriteFile call.
constexpr std::size_t kMaxOutputPiece = 1024;

class Platform {
public:
    virtual ~Platform() = default;

    // LCMapStringA(0x0804, LCMAP_HALFWIDTH) over the whole text; the text as
    // it is when the call fails.
    virtual std::string foldHalfWidth(const std::string& text) = 0;

    // SendMessageA / PostMessageA with the 32-bit values of the command line;
    // the result is what "%d" prints (the low 32 bits of the LRESULT).
    virtual std::int32_t sendMessage(std::int32_t window, std::int32_t message,
                                     std::int32_t wParam, std::int32_t lParam) = 0;
    virtual std::int32_t sendMessageText(std::int32_t window, std::int32_t message,
                                         std::int32_t wParam, const char* text) = 0;
    virtual std::int32_t postMessage(std::int32_t window, std::int32_t message,
                                     std::int32_t wParam, std::int32_t lParam) = 0;

    // GetSystemMenu(window, FALSE).
    virtual Handle getSystemMenu(std::int32_t window) = 0;

    // Run-time binding: GetModuleHandleA, LoadLibraryA, GetProcAddress,
    // FreeLibrary.
    virtual Handle findModule(const char* name) = 0;
    virtual Handle loadModule(const char* name) = 0;
    virtual Handle findFunction(Handle module, const char* name) = 0;
    virtual void freeModule(Handle module) = 0;

    // Calls through the addresses found by findFunction for
    // "GetMenuItemCount" and "RemoveMenu".
    virtual int callGetMenuItemCount(Handle function, Handle menu) = 0;
    virtual void callRemoveMenu(Handle function, Handle menu, unsigned position,
                                unsigned flags) = 0;

    // MessageBoxA(NULL, text, caption, style).
    virtual void messageBox(const std::string& text, const std::string& caption,
                            unsigned style) = 0;

    // One WriteFile of at most kMaxOutputPiece bytes to the standard output
    // handle; false when there is no handle or the write fails.
    virtual bool writeStdout(const char* data, std::size_t size) = 0;
};

}  // namespace winmsg
