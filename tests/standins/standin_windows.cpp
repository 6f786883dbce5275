// Windows stand-in for the outside programs (install a copy as vsid.exe or
// x64.exe in a play folder): opens a window as its starter asked, records how
// it was started, then waits. The Windows twin of standin.cpp, in plain Win32.
//
// Built by hand with the mingw-w64 cross compiler, as a GUI-subsystem program
// so that starting it never opens a console, and linked statically so that it
// needs only Windows' own DLLs:
//   x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -mwindows -static -o standin_windows.exe tests/standins/standin_windows.cpp
//
// Record: into the file named by QUORBEL_STANDIN_RECORD, else into
// <cwd>\<name>.record, where <name> is this program's own file name without
// ".exe" (vsid.record for vsid.exe). It is written to <record>.part and moved
// into place, so once the record exists it is complete. One "key=value" per
// line, each ended by "\n" alone, as on Linux:
//   cmdline=<the command line exactly as the process received it>
//   arg=<each argument, in order, as the C runtime split the command line>
//   cwd=<working directory>
//   pid=<process id>
//   show=<the show state WinMain was given (nCmdShow): 0 hidden, 1 normal,
//        10 the default, which the C runtime passes when the starter set none>
//   window=<the window's handle in decimal, or "none" when none could be made>
//   end
// The window: one top-level window titled with this program's file name
// ("vsid.exe"), 320 x 200, filled in one colour (#2080c0), shown with
// ShowWindow(nCmdShow) before the record is written, so that once the record
// exists the window has been shown (or left hidden) as asked. Closing it
// destroys it and changes nothing else.
// Waiting: until the file <record>.stop appears (then it exits with code 0),
// or at most QUORBEL_STANDIN_SECONDS seconds (default 60; then exit code 3),
// so a stand-in that nobody stops does not stay forever, handling the
// window's messages meanwhile. The launcher may also end it with
// TerminateProcess.
// Exit code 2: the record could not be written.
//
// Watching (the tests' own use, never the launcher's): with the arguments
//   --watch PID MILLISECONDS FILE
// it opens the process PID, writes FILE.ready once it holds the handle, waits
// up to MILLISECONDS for the process to end and writes into FILE one line:
// "exit=<exit code>" when it ended, "running" when it did not, "gone" when
// there was no such process to open. The exit code of a process is only
// readable while a handle to it is open, so the watcher must hold one before
// the process ends.
// A watcher opens no window.
//
// Reading a window (also the tests' own use): with the arguments
//   --texts TITLE FILE
// it looks for a top-level window titled TITLE (of any process on the
// desktop) and writes into FILE one line "text=<text>" for each of its child
// windows that has a text (the box's message, its button), in the order
// Windows lists them, a CR inside a text written as "\r" and a LF as "\n"; or the
// one line "none" when there is no such window.
//
// Reading a window's place (also the tests' own use): with the arguments
//   --place TITLE FILE
// it looks for the top-level window titled TITLE and writes into FILE, in
// pixels of the screen (it asks Windows for unscaled coordinates first):
//   window=<left> <top> <right> <bottom>   the window with its frame
//   client=<left> <top> <right> <bottom>   its client area
//   monitor=<left> <top> <right> <bottom>  the display it is on
//   work=<left> <top> <right> <bottom>     that display without the task bar
//   dpi=<the window's dpi, or 0 where Windows has no such call>
// or the one line "none" when there is no such window.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// The value of an environment variable, or "" when it is not set.
std::string environmentValue(const char* name) {
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return std::string();
    std::string value(size, '\0');
    DWORD length = GetEnvironmentVariableA(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

std::string currentDirectory() {
    DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return "?";
    std::string path(size, '\0');
    DWORD length = GetCurrentDirectoryA(size, path.data());
    if (length == 0 || length >= size) return "?";
    path.resize(length);
    return path;
}

// This program's file name without its folder and without ".exe".
std::string ownName() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "standin";
    std::string name(path, length);
    std::string::size_type slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Writes text to path in full; false on any failure.
bool writeWhole(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    return CloseHandle(file) && ok;
}

bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Written to path.part and moved into place: once path exists it is complete.
bool writeInPlace(const std::string& path, const std::string& text) {
    std::string part = path + ".part";
    return writeWhole(part, text) && MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The one colour of the window's client area.
constexpr COLORREF kFill = RGB(0x20, 0x80, 0xc0);

// The window's handle, or nullptr when it could not be made (no display for
// Wine, say); the stand-in then goes on without one.
HWND openWindow(HINSTANCE instance, const std::string& title, int show) {
    WNDCLASSA kind{};
    kind.lpfnWndProc = DefWindowProcA;
    kind.hInstance = instance;
    kind.hCursor = LoadCursor(nullptr, IDC_ARROW);
    kind.hbrBackground = CreateSolidBrush(kFill);
    kind.lpszClassName = "QuorbelStandin";
    if (!RegisterClassA(&kind)) return nullptr;
    HWND window = CreateWindowExA(0, kind.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance,
                                  nullptr);
    if (!window) return nullptr;
    ShowWindow(window, show);
    UpdateWindow(window);
    return window;
}

// Handles every message waiting for this thread's windows.
void handleMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Adds one "text=" line for a child window with a text; keeps going.
BOOL CALLBACK addText(HWND child, LPARAM lines) {
    char text[4096];
    int length = GetWindowTextA(child, text, sizeof text);
    if (length <= 0) return TRUE;
    std::string& out = *reinterpret_cast<std::string*>(lines);
    out += "text=";
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\r') out += "\\r";
        else if (text[i] == '\n') out += "\\n";
        else out += text[i];
    }
    out += '\n';
    return TRUE;
}

int texts(const char* title, const std::string& out) {
    HWND window = FindWindowA(nullptr, title);
    std::string lines;
    if (window) EnumChildWindows(window, addText, reinterpret_cast<LPARAM>(&lines));
    else lines = "none\n";
    return writeInPlace(out, lines) ? 0 : 2;
}

std::string corners(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// A call of user32 that older Windows lacks, or nullptr.
template <typename Call>
Call user32Call(const char* name) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return user32 ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

int place(const char* title, const std::string& out) {
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto setContext = user32Call<SetContext>("SetThreadDpiAwarenessContext"))
        if (!setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    HWND window = FindWindowA(nullptr, title);
    if (!window) return writeInPlace(out, "none\n") ? 0 : 2;
    RECT outer, client;
    POINT corner{0, 0};
    MONITORINFO display{};
    display.cbSize = sizeof display;
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client) || !ClientToScreen(window, &corner) ||
        !GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &display))
        return 2;
    OffsetRect(&client, corner.x, corner.y);
    UINT dpi = 0;
    if (auto getDpi = user32Call<UINT(WINAPI*)(HWND)>("GetDpiForWindow")) dpi = getDpi(window);
    std::string lines = "window=" + corners(outer) + "\nclient=" + corners(client) + "\nmonitor=" +
                        corners(display.rcMonitor) + "\nwork=" + corners(display.rcWork) +
                        "\ndpi=" + std::to_string(dpi) + "\n";
    return writeInPlace(out, lines) ? 0 : 2;
}

int watch(DWORD processId, DWORD milliseconds, const std::string& out) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return writeInPlace(out, "gone\n") ? 0 : 2;
    if (!writeInPlace(out + ".ready", "")) return 2;
    std::string result = "running\n";
    if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        result = "exit=" + std::to_string(code) + "\n";
    }
    CloseHandle(process);
    return writeInPlace(out, result) ? 0 : 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    if (__argc == 5 && lstrcmpA(__argv[1], "--watch") == 0)
        return watch(static_cast<DWORD>(std::strtoul(__argv[2], nullptr, 10)),
                     static_cast<DWORD>(std::strtoul(__argv[3], nullptr, 10)), __argv[4]);
    if (__argc == 4 && lstrcmpA(__argv[1], "--texts") == 0) return texts(__argv[2], __argv[3]);
    if (__argc == 4 && lstrcmpA(__argv[1], "--place") == 0) return place(__argv[2], __argv[3]);
    std::string cwd = currentDirectory();
    std::string record = environmentValue("QUORBEL_STANDIN_RECORD");
    if (record.empty()) {
        record = cwd;
        if (!record.empty() && record.back() != '\\') record += '\\';
        record += ownName() + ".record";
    }

    HWND window = openWindow(instance, ownName() + ".exe", show);

    std::string text = "cmdline=";
    text += GetCommandLineA();
    text += '\n';
    for (int i = 0; i < __argc; ++i) {
        text += "arg=";
        text += __argv[i];
        text += '\n';
    }
    text += "cwd=" + cwd + '\n';
    text += "pid=" + std::to_string(GetCurrentProcessId()) + '\n';
    text += "show=" + std::to_string(show) + '\n';
    text += "window=" + (window ? std::to_string(reinterpret_cast<UINT_PTR>(window)) : std::string("none")) +
            '\n';
    text += "end\n";

    if (!writeInPlace(record, text)) return 2;

    long long seconds = 60;
    std::string limit = environmentValue("QUORBEL_STANDIN_SECONDS");
    if (!limit.empty()) seconds = std::atoll(limit.c_str());
    std::string stop = record + ".stop";
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds > 0 ? seconds : 0) * 1000;
    for (;;) {
        handleMessages();
        if (fileExists(stop)) return 0;
        if (GetTickCount64() >= deadline) return 3;
        // The stop file is seen within 20 ms, a message at once; the wait
        // costs no CPU.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}
