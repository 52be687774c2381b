// Portable core of winmsg, the window message tool.
//
// The core decides everything the tool does: which command runs, how each
// integer argument is read, when the error boxes appear, what is written to
// standard output and in which pieces. It reaches Windows only through the
// narrow Platform interface below, so the unit tests drive it natively on
// Linux with a fake, and the Windows layer (window-tool/win/) implements it
// with user32, kernel32 and shell32.
//
// All texts are byte strings: the arguments arrive converted to code page 936
// and every message-box text is written in code page 936 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Error number and position codes of the missing-position box: the first
// number is the command (1 swmnumber, 2 swmstring, 3 removesystemmenu,
// 4 postmessage), the second the position that was about to be read (2 … 5).
constexpr int kSubscriptErrorNumber = 1;

// parseIntArgument: empty gives 0; full-width slash and backslash become
// "/" and "\", then the platform folds to half-width, then atoi rules.
std::int32_t parseIntArgument(Platform& platform, const std::string& argument);

// The atoi reading of an already folded text: leading white space, optional
// sign, decimal digits. Values outside the 32-bit range wrap modulo 2^32.
std::int32_t readDecimal(const std::string& text);

// Step 1 of the folding alone (double-byte aware in code page 936).
std::string foldSlashes(const std::string& text);

// Writes text to standard output in pieces of at most kMaxOutputPiece bytes;
// the rest is dropped after a failed piece.
void writeOutput(Platform& platform, const std::string& text);

// The exact text of the missing-position box.
std::string missingPositionText(int command, int position);
std::string moduleNotFoundText(const char* module);
std::string functionNotFoundText(const char* module, const char* function);

// Shows the "内存不足" box.
void reportOutOfMemory(Platform& platform);

// The run-time bound GetMenuItemCount and RemoveMenu of user32.
class MenuFunctions {
public:
    explicit MenuFunctions(Platform& platform) : platform_(platform) {}
    MenuFunctions(const MenuFunctions&) = delete;
    MenuFunctions& operator=(const MenuFunctions&) = delete;
    ~MenuFunctions() { release(); }

    // False after the DLL ERROR box was shown (the run must end).
    bool getMenuItemCount(Handle menu, int& count);
    bool removeMenu(Handle menu, unsigned position, unsigned flags);

    // Frees the modules this object loaded with loadModule.
    void release();

private:
    bool bind(const char* function, Handle& address);

    Platform& platform_;
    Handle module_ = 0;
    bool moduleLoaded_ = false;
    Handle getMenuItemCount_ = 0;
    Handle removeMenu_ = 0;
};

// removeSystemMenu: strips the system menu of window from the last position
// to the first. Returns false when a DLL ERROR box ended the run; otherwise
// result is "remove over".
bool removeSystemMenu(Platform& platform, MenuFunctions& functions,
                      std::int32_t window, std::string& result);

// One whole run with the arguments after the program name (code page 936
// bytes). Shows boxes and writes output through the platform; frees the
// modules it loaded. The caller then ends the process with exit code 0.
void runCommand(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace winmsg
