// The Win32 side of the launcher's window: its frame (caption with system
// menu and close box, fixed border, no minimise or maximise box), the face
// colour shown before the first picture, the frame's size for centring, the
// display's scale, and the Windows key, which does nothing while the window
// is in front.
//
// The program declares itself aware of display scaling in its manifest, so
// Windows never stretches the window: the window takes the whole-number part
// of its display's dpi / 96 itself, at the start and whenever Windows moves
// it to a display of another scale (WM_DPICHANGED). The per-display calls
// came with Windows 10 (1607); they are looked up when first needed, and
// without them the system's one dpi and frame serve.
#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include "launcher/platform/scale_rule.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

// Sent from Windows 8.1 on; older headers lack its name.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

// The face colour of dialogs and buttons, shown until the screen's first
// presentation.
constexpr COLORREF kFaceGrey = RGB(240, 240, 240);

HWND launcherWindow = nullptr;
HHOOK windowsKeyHook = nullptr;
WNDPROC sdlWindowProc = nullptr;
HBRUSH faceBrush = nullptr;  // lives as long as the process

HWND windowHandle(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

// The per-display dpi calls of user32, where this Windows has them.
struct DpiCalls {
    bool looked = false;
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* getThreadDpiAwarenessContext)() = nullptr;
    BOOL(WINAPI* areDpiAwarenessContextsEqual)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT) = nullptr;
};
DpiCalls dpiCalls;

template <typename Call>
void lookUp(HMODULE module, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const DpiCalls& dpi() {
    if (!dpiCalls.looked) {
        dpiCalls.looked = true;
        if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
            lookUp(user32, "GetDpiForWindow", &dpiCalls.getDpiForWindow);
            lookUp(user32, "AdjustWindowRectExForDpi", &dpiCalls.adjustWindowRectExForDpi);
            lookUp(user32, "GetThreadDpiAwarenessContext", &dpiCalls.getThreadDpiAwarenessContext);
            lookUp(user32, "AreDpiAwarenessContextsEqual", &dpiCalls.areDpiAwarenessContextsEqual);
        }
    }
    return dpiCalls;
}

// The window's dpi: its display's where Windows tells it per window, else
// the system's (Windows before 10).
int windowDpi(HWND hwnd) {
    if (dpi().getDpiForWindow)
        if (const UINT d = dpi().getDpiForWindow(hwnd)) return static_cast<int>(d);
    int d = 0;
    if (HDC screen = GetDC(nullptr)) {
        d = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    return d > 0 ? d : kBaseDpi;
}

// The frame around an empty client area at (0, 0): left and top negative.
// Only a per-monitor v2 aware window has its frame drawn at its display's
// dpi; otherwise the frame has the system's size (SDL sizes and places the
// window by the same rule).
void frameAt(HWND hwnd, int windowDpi, RECT* frame) {
    *frame = RECT{0, 0, 0, 0};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
    const DpiCalls& calls = dpi();
    const bool perMonitorV2 =
        calls.getThreadDpiAwarenessContext && calls.areDpiAwarenessContextsEqual &&
        calls.areDpiAwarenessContextsEqual(calls.getThreadDpiAwarenessContext(),
                                           DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    BOOL done;
    if (perMonitorV2 && calls.adjustWindowRectExForDpi)
        done = calls.adjustWindowRectExForDpi(frame, style, FALSE, exStyle, static_cast<UINT>(windowDpi));
    else
        done = AdjustWindowRectEx(frame, style, FALSE, exStyle);
    if (!done) *frame = RECT{0, 0, 0, 0};
}

// The work area (the display without the task bar) of a display.
bool workArea(HMONITOR monitor, RECT* area) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    *area = info.rcWork;
    return true;
}

// Windows has moved the window to a display of another dpi (or changed the
// display's scale): the window takes that display's whole-number scale, as
// far as it fits the display's work area with the frame for the new dpi, at
// the top-left corner Windows suggests.
void followDpi(HWND hwnd, int newDpi, const RECT& suggested) {
    RECT client;
    if (!GetClientRect(hwnd, &client)) return;
    const int width = client.right / sdlWindowScale(), height = client.bottom / sdlWindowScale();
    RECT frame;
    frameAt(hwnd, newDpi, &frame);
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    int scale = scaleFromDpi(newDpi);
    RECT area;
    if (workArea(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &area))
        scale = fittedScale(scale, width, height, frameWidth, frameHeight, area.right - area.left,
                            area.bottom - area.top);
    sdlWindowScaleChanged(scale);
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, width * scale + frameWidth,
                 height * scale + frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Swallows the Windows keys while the launcher's window is the foreground
// window, so that they neither open the Start menu nor take the focus away;
// everything else passes on.
LRESULT CALLBACK filterWindowsKey(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && launcherWindow && GetForegroundWindow() == launcherWindow) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        if (key->vkCode == VK_LWIN || key->vkCode == VK_RWIN) return 1;
    }
    return CallNextHookEx(windowsKeyHook, code, message, data);
}

// SDL's window procedure with two changes. The background is erased with
// the face colour, where SDL would fill it with black: the client area shows
// it until the first presentation, and where it is uncovered until the
// repaint. A change of dpi gives the window the display's scale, where SDL
// would keep its size in pixels; the size change that follows makes SDL
// report it, and the screen is presented anew at the new scale.
LRESULT CALLBACK launcherWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND && faceBrush) {
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, faceBrush);
        return 1;
    }
    if (message == WM_DPICHANGED) {
        followDpi(hwnd, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    }
    return CallWindowProcW(sdlWindowProc, hwnd, message, wParam, lParam);
}

}  // namespace

const char* native::videoDriver() { return "windows"; }

void native::beforeVideoInit() {}

void native::afterVideoInit() {}

void native::decorateWindow(SDL_Window* window) {
    HWND hwnd = windowHandle(window);
    if (!hwnd) return;
    launcherWindow = hwnd;
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    SetWindowLongPtrA(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (!faceBrush) faceBrush = CreateSolidBrush(kFaceGrey);
    if (!sdlWindowProc)
        sdlWindowProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(launcherWindowProc)));
    // A low-level hook runs on this thread, which handles its messages at
    // every wait of the main loop.
    if (!windowsKeyHook)
        windowsKeyHook = SetWindowsHookExA(WH_KEYBOARD_LL, filterWindowsKey, GetModuleHandleA(nullptr), 0);
}

// SDL places a window by its client area: the corner goes that far inside.
void native::moveFrame(SDL_Window* window, int x, int y) {
    int left, right, top, bottom;
    frameExtents(window, &left, &right, &top, &bottom);
    SDL_SetWindowPosition(window, x + left, y + top);
}

void native::mapWindow(SDL_Window*) {}

// The whole-number part of the window's dpi / 96: 192 dpi (200 %) gives 2,
// 144 dpi (150 %) gives 1.
int native::displayScale(SDL_Window* window) {
    HWND hwnd = windowHandle(window);
    return hwnd ? scaleFromDpi(windowDpi(hwnd)) : 1;
}

// The window's display without the task bar.
void native::fittingArea(SDL_Window* window, int* width, int* height) {
    HWND hwnd = windowHandle(window);
    RECT area;
    if (hwnd && workArea(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &area)) {
        *width = area.right - area.left;
        *height = area.bottom - area.top;
        return;
    }
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_GetDisplayUsableBounds(0, &bounds);
    *width = bounds.w;
    *height = bounds.h;
}

// The frame for the window's dpi.
void native::frameExtents(SDL_Window* window, int* left, int* right, int* top, int* bottom) {
    *left = *right = *top = *bottom = 0;
    HWND hwnd = windowHandle(window);
    if (!hwnd) return;
    RECT frame;
    frameAt(hwnd, windowDpi(hwnd), &frame);
    *left = -frame.left;
    *top = -frame.top;
    *right = frame.right;
    *bottom = frame.bottom;
}

// Windows draws the frame itself: AdjustWindowRectEx knows it before the
// window is shown.
void native::placeFrameWhenKnown(SDL_Window*, FramePlacement) {}

// CreateProcess passes the hidden show state on: the program itself stays hidden.
void native::watchHiddenProgramWindows(SDL_Window*) {}

// Windows shows the message box inside the launcher's own process.
void native::messageBoxShowing(bool) {}

// SDL's own wait sleeps in MsgWaitForMultipleObjects already.
native::SystemWait native::awaitWindowSystem(SDL_Window*, int) { return SystemWait::SdlWaits; }
