// The Win32 side of the launcher's window: its frame (caption with system
// menu and close box, fixed border, no minimise or maximise box), the face
// colour shown before the first picture, the frame's size for centring, and
// the Windows key, which does nothing while the window is in front.
#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include "launcher/platform/sdl/native.h"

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

// SDL's window procedure with one change: the background is erased with the
// face colour, where SDL would fill it with black. The client area shows it
// until the first presentation, and where it is uncovered until the repaint.
LRESULT CALLBACK eraseWithFace(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND && faceBrush) {
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, faceBrush);
        return 1;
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
    if (faceBrush && !sdlWindowProc)
        sdlWindowProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(eraseWithFace)));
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

// The program declares no awareness of display scaling: Windows enlarges
// the whole window by the desktop's scale itself.
int native::displayScale(SDL_Window*) { return 1; }

void native::frameExtents(SDL_Window* window, int* left, int* right, int* top, int* bottom) {
    *left = *right = *top = *bottom = 0;
    HWND hwnd = windowHandle(window);
    if (!hwnd) return;
    RECT frame{0, 0, 0, 0};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(&frame, style, FALSE, exStyle)) return;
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
