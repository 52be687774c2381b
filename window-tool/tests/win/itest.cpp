// Integration test driver for winmsg.exe, run under Windows (wine here).
//
// It owns a real window with a system menu, starts winmsg.exe against it
// with its standard output on a pipe, keeps pumping messages while winmsg
// runs (a sent message is only delivered while the target thread pumps),
// and watches for winmsg's error box so it can read and close it.
//
// Usage: winmsg_itest <path of winmsg.exe>. Exit code 0 when every case
// passed. The ANSI code page must be 936, as on the tool's target systems.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/message_texts.h"
#include "core/run_command.h"
#include "win/windows_platform.h"

namespace {

// WM_APP + 1 is 32769 and WM_APP + 2 is 32770, the message numbers the cases pass; the echo reply
// lets a case check both values through the printed result.
constexpr UINT kEchoMessage = WM_APP + 1;  // answered with wParam * 1000 + lParam
constexpr UINT kPostedMessage = WM_APP + 2;
// Limit for one winmsg.exe run; a run still alive then is terminated.
constexpr DWORD kRunTimeoutMs = 30000;

// One application message as targetProc saw it; sent tells a SendMessage delivery apart from a
// posted one.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;
};
// Filled by targetProc and cleared by wmain before the cases that inspect it.
std::vector<Received> received;

LRESULT CALLBACK targetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only messages from WM_USER up are recorded; lower ones, including WM_SETTEXT from the
    // swmstring cases, go to DefWindowProcW, so the window text really changes and the call
    // returns TRUE.
    if (message >= WM_USER) {
        received.push_back({message, wParam, lParam, InSendMessage() != FALSE});
        if (message == kEchoMessage)
            return static_cast<LRESULT>(static_cast<INT_PTR>(wParam) * 1000 + lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createTarget(const wchar_t* title) {
    // The class is registered once per process; if registration fails the flag stays false and the
    // next call tries again.
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = targetProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"winmsg_itest_target";
        registered = RegisterClassW(&windowClass) != 0;
    }
    // WS_OVERLAPPEDWINDOW includes a system menu, which the removesystemmenu cases need.
    return CreateWindowExW(0, L"winmsg_itest_target", title, WS_OVERLAPPEDWINDOW, 10, 10, 320,
                           200, nullptr, nullptr, instance, nullptr);
}

std::wstring decimal(HWND window) {
    // Window handles are 32-bit values; winmsg reads them as signed decimals.
    return std::to_wstring(static_cast<int>(reinterpret_cast<INT_PTR>(window)));
}

std::string ansi(const std::wstring& text) {
    // The first call only asks for the size, which counts the terminating NUL.
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // At least one byte, so the resize below never goes below zero when the conversion fails.
    std::string out(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    // Drops the NUL the conversion wrote.
    out.resize(out.size() - 1);
    return out;
}

std::string printable(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        // Printable ASCII except the backslash stays as is; other bytes and the backslash become
        // \xNN, so an escape in the output cannot be confused with a literal backslash.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// What closeBox learned about winmsg's message box: owned says whether it has an owner window,
// icon whether a visible icon control holds an icon.
struct Box {
    bool seen = false;
    std::string caption;
    std::string text;
    bool owned = false;
    bool icon = false;
};

// Result of one runWinmsg; exitCode is 99 when the run was terminated after the timeout.
struct Run {
    bool started = false;
    bool finished = false;
    DWORD exitCode = 0;
    std::string output;
    Box box;
};

struct BoxSearch {
    DWORD process;
    HWND dialog;
};

// Stops EnumWindows at the first top-level window of the given process whose class is #32770, the
// dialog class a message box uses.
BOOL CALLBACK findDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (process == search->process && std::wstring(className) == L"#32770") {
        search->dialog = window;
        return FALSE;
    }
    return TRUE;
}

std::string windowTextA(HWND window) {
    char buffer[2048] = {};
    // WM_GETTEXT through the ANSI function gives the text in the active code page; the result is
    // the number of characters copied, without the NUL.
    LRESULT size = SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
}

BOOL CALLBACK readBoxChild(HWND child, LPARAM parameter) {
    auto* box = reinterpret_cast<Box*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    // Only Static controls carry the icon and the message text; the button is skipped.
    if (_wcsicmp(className, L"Static") != 0) return TRUE;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
        // Once an icon is seen, the flag stays true across later children.
        box->icon = box->icon || (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0));
    } else {
        std::string text = windowTextA(child);
        // The last non-empty text control wins.
        if (!text.empty()) box->text = text;
    }
    return TRUE;
}

// Reads winmsg's message box (if it shows one) and answers it with OK.
void closeBox(DWORD process, Box& box) {
    BoxSearch search{process, nullptr};
    EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
    // No visible box yet: the caller tries again on the next pass of its wait loop.
    if (search.dialog == nullptr || !IsWindowVisible(search.dialog)) return;
    box.seen = true;
    box.caption = windowTextA(search.dialog);
    // MessageBoxA with a null owner gives a box without an owner window, which the
    // missing-position case checks.
    box.owned = GetWindow(search.dialog, GW_OWNER) != nullptr;
    EnumChildWindows(search.dialog, readBoxChild, reinterpret_cast<LPARAM>(&box));
    // Posted rather than sent so this thread never waits on winmsg; the OK click closes the box
    // and lets winmsg end.
    PostMessageW(search.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Dispatches everything queued for this thread; while this thread pumps, the target window also
// receives winmsg's sent messages.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

Run runWinmsg(const std::wstring& exe, const std::wstring& arguments) {
    Run run;
    // The pipe is created inheritable, then the read end is made non-inheritable so the child
    // holds only the write end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // A 64 KiB buffer lets winmsg finish its small writes although the pipe is read only after it
    // ends.
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" ") + arguments;
    PROCESS_INFORMATION process = {};
    run.started = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &process) != FALSE;
    // The parent's copy of the write end is closed so ReadFile sees the end of the pipe once the
    // child has exited.
    CloseHandle(writeEnd);
    if (!run.started) {
        CloseHandle(readEnd);
        return run;
    }

    DWORD start = GetTickCount();
    // Each pass waits up to 100 ms for exit or input, pumps so winmsg's SendMessage can complete,
    // then looks for a box until one has been read.
    while (GetTickCount() - start < kRunTimeoutMs) {
        DWORD woke = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
        pump();
        if (woke == WAIT_OBJECT_0) {
            run.finished = true;
            break;
        }
        if (!run.box.seen) closeBox(process.dwProcessId, run.box);
    }
    // A hung run is killed with code 99, which expectRun then reports as a failure.
    if (!run.finished) TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    pump();  // messages winmsg posted just before it ended

    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails with a broken pipe once all data is read, ending the loop.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        run.output.append(buffer, got);
    CloseHandle(readEnd);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// winmsg's own command run inside this process, its standard output
// captured through a pipe.
std::string runInProcess(const std::vector<std::string>& arguments) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // No inheritance is needed: the command runs in this process.
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16)) return "(no pipe)";
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    // Output written to the standard output handle during runCommand lands in the pipe; the handle
    // is restored before the write end is closed.
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    winmsg::WindowsPlatform platform;
    winmsg::runCommand(platform, arguments);
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(writeEnd);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // Read only after runCommand returns, so the output must fit in the 64 KiB pipe buffer.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(readEnd);
    return output;
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version; the Windows ntdll does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Counted by check; decides the exit code.
int failures = 0;

void check(bool ok, const char* name, const std::string& detail = std::string()) {
    // Prints "ok - name" or "FAIL - name: detail"; the detail appears only on failure.
    std::printf("%s - %s%s%s\n", ok ? "ok" : "FAIL", name, ok || detail.empty() ? "" : ": ",
                ok ? "" : detail.c_str());
    // Flushed at once so results already printed survive if a later case hangs or the process is
    // killed.
    std::fflush(stdout);
    if (!ok) ++failures;
}

// A finished run with exit code 0 and exactly this output and no box.
void expectRun(const char* name, const Run& run, const std::string& output) {
    std::string detail = "started=" + std::to_string(run.started) +
                         " finished=" + std::to_string(run.finished) +
                         " exit=" + std::to_string(run.exitCode) + " output=\"" +
                         printable(run.output) + "\" box=" + std::to_string(run.box.seen);
    check(run.started && run.finished && run.exitCode == 0 && run.output == output &&
              !run.box.seen,
          name, detail + " (expected \"" + printable(output) + "\")");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Exit code 2 for a usage error, 1 when the target window cannot be created.
    if (argc < 2) {
        std::fprintf(stderr, "usage: winmsg_itest <winmsg.exe>\n");
        return 2;
    }
    const std::wstring exe = argv[1];
    // Not fatal: the other cases still run, but the Chinese texts depend on code page 936.
    check(GetACP() == 936, "ANSI code page is 936", "GetACP() = " + std::to_string(GetACP()));

    HWND target = createTarget(L"winmsg target");
    check(target != nullptr, "target window created");
    if (target == nullptr) return 1;
    // Shown without taking focus, then pumped so its creation messages are handled before the
    // first run.
    ShowWindow(target, SW_SHOWNOACTIVATE);
    pump();
    const std::wstring hwnd = decimal(target);

    expectRun("no arguments: nothing", runWinmsg(exe, L""), "");

    received.clear();
    expectRun("other-case command word: nothing",
              runWinmsg(exe, L"SWMNUMBER " + hwnd + L" 32769 1 2"), "");
    check(received.empty(), "other-case command word sends nothing");

    // The full-width digits fold to 32769, the echo message; wParam -3 and lParam -5 echo as -3 *
    // 1000 - 5 = -3005.
    received.clear();
    // Full-width digits in the message; a negative wParam.
    expectRun("swmnumber prints the signed result",
              runWinmsg(exe, L"swmnumber " + hwnd + L" \uFF13\uFF12\uFF17\uFF16\uFF19 -3 -5"),
              "-3005");
    check(received.size() == 1 && received[0].message == kEchoMessage && received[0].sent &&
              static_cast<INT_PTR>(received[0].wParam) == -3 && received[0].lParam == -5,
          "swmnumber delivers the values as a sent message");

    // The empty wParam reads 0 and " 42" reads 42, so the echo is 0 * 1000 + 42 = 42; "extra 99"
    // is ignored.
    expectRun("swmnumber: empty argument, leading space, extra arguments",
              runWinmsg(exe, L"swmnumber " + hwnd + L" 32769 \"\" \" 42\" extra 99"), "42");
    // 4294967295 wraps to -1, echoed as 0 * 1000 - 1 = -1.
    expectRun("swmnumber: out of range wraps modulo 2^32",
              runWinmsg(exe, L"swmnumber " + hwnd + L" 32769 0 4294967295"), "-1");
    expectRun("swmnumber to no window prints 0", runWinmsg(exe, L"swmnumber 0 0 0 0"), "0");

    const std::wstring title = L"\u4E2D\u6587\u7A97\u53E3\u6807\u9898 winmsg";  // 中文窗口标题
    // Message 12 is WM_SETTEXT; the default window procedure returns TRUE, printed as "1".
    expectRun("swmstring WM_SETTEXT prints TRUE",
              runWinmsg(exe, L"swmstring " + hwnd + L" 12 0 \"" + title + L"\""), "1");
    wchar_t text[256] = {};
    GetWindowTextW(target, text, 256);
    check(title == text, "swmstring sets the Chinese window text",
          "window text \"" + printable(ansi(text)) + "\"");

    // The middle character has no code page 936 form, so it reaches the window as the default
    // character "?".
    expectRun("swmstring with a character outside code page 936",
              runWinmsg(exe, L"swmstring " + hwnd + L" 12 0 A\u0E01B"), "1");
    GetWindowTextW(target, text, 256);
    check(std::wstring(text) == L"A?B", "unmappable character arrives as the default character",
          "window text \"" + printable(ansi(text)) + "\"");

    received.clear();
    expectRun("postmessage prints non-zero when queued",
              runWinmsg(exe, L"postmessage " + hwnd + L" 32770 11 -22"), "1");
    // A posted message arrives only when this thread pumps, so wait up to 20 × 50 ms.
    for (int i = 0; i < 20 && received.empty(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        pump();
    }
    check(received.size() == 1 && received[0].message == kPostedMessage && !received[0].sent &&
              received[0].wParam == 11 && received[0].lParam == -22,
          "postmessage delivers the values as a posted message");

    // Its handle is kept after destruction to exercise a window that no longer exists.
    HWND gone = createTarget(L"destroyed");
    const std::wstring goneHandle = decimal(gone);
    DestroyWindow(gone);
    expectRun("postmessage to a missing window prints 0",
              runWinmsg(exe, L"postmessage " + goneHandle + L" 32770 0 0"), "0");

    received.clear();
    // Position 5 is absent; closeBox reads the box and clicks OK, and winmsg still exits with code
    // 0.
    Run missing = runWinmsg(exe, L"swmnumber " + hwnd + L" 32769");
    check(missing.started && missing.finished && missing.exitCode == 0 && missing.output.empty(),
          "missing position: exit code 0, nothing printed",
          "exit=" + std::to_string(missing.exitCode) + " output=\"" + printable(missing.output) +
              "\"");
    check(missing.box.seen && missing.box.caption == "error" &&
              missing.box.text == winmsg::missingPositionText(1, 4) && !missing.box.owned &&
              missing.box.icon,
          "missing position shows the error box",
          "seen=" + std::to_string(missing.box.seen) + " caption=\"" +
              printable(missing.box.caption) + "\" text=\"" + printable(missing.box.text) +
              "\" owned=" + std::to_string(missing.box.owned) +
              " icon=" + std::to_string(missing.box.icon));
    check(received.empty(), "missing position sends nothing");

    // Item counts are read around the run to see whether the system menu was emptied.
    int before = GetMenuItemCount(GetSystemMenu(target, FALSE));
    expectRun("removesystemmenu prints remove over",
              runWinmsg(exe, L"removesystemmenu " + hwnd), "remove over");
    int after = GetMenuItemCount(GetSystemMenu(target, FALSE));
    if (underWine()) {
        // Wine's GetSystemMenu returns no menu for another process's window,
        // so there winmsg.exe cannot reach the menu; the removal is checked
        // in this process with winmsg's own Windows layer below.
        std::printf("skip - removesystemmenu empties another process's system menu (wine: "
                    "items before %d, after %d)\n", before, after);
    } else {
        check(before > 0 && after == 0, "removesystemmenu empties the system menu",
              "items before " + std::to_string(before) + ", after " + std::to_string(after));
    }

    // A window of this process, so its system menu is reachable even under wine.
    HWND own = createTarget(L"system menu owner");
    before = GetMenuItemCount(GetSystemMenu(own, FALSE));
    std::string output = runInProcess({"removesystemmenu", ansi(decimal(own))});
    after = GetMenuItemCount(GetSystemMenu(own, FALSE));
    check(before > 0 && after == 0 && output == "remove over",
          "removeSystemMenu through the Windows layer empties a real system menu",
          "items before " + std::to_string(before) + ", after " + std::to_string(after) +
              ", output \"" + printable(output) + "\"");
    DestroyWindow(own);
    // An invalid handle must still end with "remove over", exit code 0 and no box.
    expectRun("removesystemmenu on an invalid handle prints remove over",
              runWinmsg(exe, L"removesystemmenu " + goneHandle), "remove over");

    DestroyWindow(target);
    std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
    // Exit code 0 only when no check failed.
    return failures == 0 ? 0 : 1;
}
