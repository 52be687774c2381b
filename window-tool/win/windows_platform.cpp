#include "win/windows_platform.h"

#include <windows.h>
#include <shellapi.h>

namespace winmsg {

namespace {

constexpr UINT kCodePage = 936;
constexpr LCID kSimplifiedChinese = 0x0804;

// A command-line value is the decimal value of a 32-bit handle or word;
// Windows handles are sign-extended 32-bit values in 64-bit processes too.
HWND toWindow(std::int32_t value) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(value));
}
WPARAM toWParam(std::int32_t value) {
    return static_cast<WPARAM>(static_cast<INT_PTR>(value));
}
LPARAM toLParam(std::int32_t value) { return static_cast<LPARAM>(value); }

using GetMenuItemCountFunction = int(WINAPI*)(HMENU);
using RemoveMenuFunction = BOOL(WINAPI*)(HMENU, UINT, UINT);

}  // namespace

std::string WindowsPlatform::foldHalfWidth(const std::string& text) {
    if (text.empty()) return text;
    int length = static_cast<int>(text.size());
    int size = LCMapStringA(kSimplifiedChinese, LCMAP_HALFWIDTH, text.data(), length, nullptr, 0);
    if (size <= 0) return text;
    std::string out(static_cast<std::size_t>(size), '\0');
    size = LCMapStringA(kSimplifiedChinese, LCMAP_HALFWIDTH, text.data(), length, &out[0], size);
    if (size <= 0) return text;
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::int32_t WindowsPlatform::sendMessage(std::int32_t window, std::int32_t message,
                                          std::int32_t wParam, std::int32_t lParam) {
    return static_cast<std::int32_t>(SendMessageA(toWindow(window), static_cast<UINT>(message),
                                                  toWParam(wParam), toLParam(lParam)));
}

std::int32_t WindowsPlatform::sendMessageText(std::int32_t window, std::int32_t message,
                                              std::int32_t wParam, const char* text) {
    return static_cast<std::int32_t>(SendMessageA(toWindow(window), static_cast<UINT>(message),
                                                  toWParam(wParam),
                                                  reinterpret_cast<LPARAM>(text)));
}

std::int32_t WindowsPlatform::postMessage(std::int32_t window, std::int32_t message,
                                          std::int32_t wParam, std::int32_t lParam) {
    return static_cast<std::int32_t>(PostMessageA(toWindow(window), static_cast<UINT>(message),
                                                  toWParam(wParam), toLParam(lParam)));
}

Handle WindowsPlatform::getSystemMenu(std::int32_t window) {
    return reinterpret_cast<Handle>(GetSystemMenu(toWindow(window), FALSE));
}

Handle WindowsPlatform::findModule(const char* name) {
    return reinterpret_cast<Handle>(GetModuleHandleA(name));
}

Handle WindowsPlatform::loadModule(const char* name) {
    return reinterpret_cast<Handle>(LoadLibraryA(name));
}

Handle WindowsPlatform::findFunction(Handle module, const char* name) {
    return reinterpret_cast<Handle>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void WindowsPlatform::freeModule(Handle module) { FreeLibrary(reinterpret_cast<HMODULE>(module)); }

int WindowsPlatform::callGetMenuItemCount(Handle function, Handle menu) {
    auto call = reinterpret_cast<GetMenuItemCountFunction>(function);
    return call(reinterpret_cast<HMENU>(menu));
}

void WindowsPlatform::callRemoveMenu(Handle function, Handle menu, unsigned position,
                                     unsigned flags) {
    auto call = reinterpret_cast<RemoveMenuFunction>(function);
    call(reinterpret_cast<HMENU>(menu), position, flags);
}

void WindowsPlatform::messageBox(const std::string& text, const std::string& caption,
                                 unsigned style) {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
}

bool WindowsPlatform::writeStdout(const char* data, std::size_t size) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    if (!WriteFile(output, data, static_cast<DWORD>(size), &written, nullptr)) return false;
    return written == size;
}

bool readArguments(std::vector<std::string>& arguments) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return false;
    bool ok = true;
    for (int i = 1; i < count && ok; ++i) {
        int size = WideCharToMultiByte(kCodePage, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        if (size <= 1) {
            arguments.emplace_back();
            continue;
        }
        char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (buffer == nullptr) {
            ok = false;
            break;
        }
        int converted =
            WideCharToMultiByte(kCodePage, 0, wide[i], -1, buffer, size, nullptr, nullptr);
        arguments.emplace_back(converted > 0 ? buffer : "");
        HeapFree(GetProcessHeap(), 0, buffer);
    }
    LocalFree(wide);
    return ok;
}

}  // namespace winmsg
