// The hidden program's windows on X11. A hidden program must show no window,
// but a Windows program run through Wine shows its windows whatever its
// starter wanted: wine has no way to pass a show state on. Its top-level
// windows carry _NET_WM_PID, the process id the launcher started (wine execs
// Wine's loader). Every such window is withdrawn the moment it is mapped, for
// as long as the program runs; Wine leaves it so, and the program plays on.
// Windows of any other process are never touched.
//
// The watch runs only while there is such a program (side_wait.h:
// windowsToWithdraw; not for a tune player that maps no window): it
// begins when the launcher's window is made or, for a program started later,
// right after the wait that started it, and it ends, every selection taken
// back, once the program has ended or been stopped. Meanwhile the launcher
// wakes for no window but its own.
//
// The watch learns of every top-level window made while it runs
// (CreateNotify on the root), and follows each from there, through a window
// manager's reparenting, by selecting its own structure and property events:
// its _NET_WM_PID may come after its creation, but comes before its first
// map. A window found to be someone else's is let go at once, or at its
// first map at the latest, so that the launcher wakes for no one else's
// window changes. The X events come from the launcher's one SDL event filter
// (window_x11.cpp).
#include <algorithm>
#include <initializer_list>
#include <new>
#include <vector>

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the Display record: which resource ids are the launcher's own
// Xlibint.h defines these as macros.
#undef min
#undef max

#include "launcher/platform/linux/side_wait.h"
#include "launcher/platform/linux/window_x11.h"
#include "launcher/platform/sdl/native.h"

namespace {
struct HiddenWindows {
    pid_t process = 0;              // whose windows are withdrawn; 0: the watch is off
    Display* display = nullptr;
    Window root = 0;
    Atom processId = None;          // _NET_WM_PID
    Atom windowManagerState = None; // WM_STATE, on the client windows a window manager manages
    std::vector<Window> hidden;     // top-level windows of the hidden program
    std::vector<Window> undecided;  // top-level windows whose owner is not known yet
};
HiddenWindows hiddenWindows;

constexpr long kFollowedEvents = StructureNotifyMask | PropertyChangeMask;

bool contains(const std::vector<Window>& windows, Window w) noexcept {
    return std::find(windows.begin(), windows.end(), w) != windows.end();
}

void forget(std::vector<Window>& windows, Window w) noexcept {
    windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
}

// The window's _NET_WM_PID; 0 when it has none (yet) or is gone.
pid_t windowProcess(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(hiddenWindows.display, w, hiddenWindows.processId, 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

bool hasProperty(Window w, Atom property) {
    int count = 0;
    Atom* properties = XListProperties(hiddenWindows.display, w, &count);
    const bool found = properties && std::find(properties, properties + count, property) != properties + count;
    if (properties) XFree(properties);
    return found;
}

void withdraw(Window w) {
    Display* display = hiddenWindows.display;
    XWithdrawWindow(display, w, DefaultScreen(display));
    XFlush(display);
}

// Adds w to the list; false when there is no memory for it.
bool remember(std::vector<Window>& windows, Window w) noexcept {
    if (contains(windows, w)) return true;
    try {
        windows.push_back(w);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Decides whose a followed window is, as far as its _NET_WM_PID tells yet;
// a window of the hidden program that is already shown is withdrawn. Without
// memory to keep a window in its list, the window is let go: one window may
// then be left shown, and the launcher goes on.
void judgeWindow(Window w) noexcept {
    const pid_t owner = windowProcess(w);
    const pid_t program = hiddenWindows.process;
    if (owner == 0) {
        if (!remember(hiddenWindows.undecided, w)) XSelectInput(hiddenWindows.display, w, NoEventMask);
        return;
    }
    forget(hiddenWindows.undecided, w);
    if (program == 0 || owner != program) {
        XSelectInput(hiddenWindows.display, w, NoEventMask);  // someone else's
        return;
    }
    // Not remembered, it is still withdrawn if it shows now, but not at a later map.
    remember(hiddenWindows.hidden, w);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(hiddenWindows.display, w, &attributes) && attributes.map_state != IsUnmapped)
        withdraw(w);
}

// Whether the launcher's own connection made the window (SDL makes some
// besides the launcher's window): their events are SDL's to select.
bool ownWindow(Window w) {
    const Display* display = hiddenWindows.display;
    return (w & ~display->resource_mask) == display->resource_base;
}

void followWindow(Window w) {
    XSelectInput(hiddenWindows.display, w, kFollowedEvents);
    judgeWindow(w);
}

// The windows that were there before the watch: the root's children, and
// the client windows a window manager has put inside its frames.
void lookAtExistingWindows(Window parent, int depth) {
    Window root, ignored, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(hiddenWindows.display, parent, &root, &ignored, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window w = children[i];
        const pid_t program = hiddenWindows.process;
        if (depth == 0 || hasProperty(w, hiddenWindows.windowManagerState)) {
            if (program != 0 && windowProcess(w) == program) {
                followWindow(w);
                continue;
            }
        }
        if (depth < 2) lookAtExistingWindows(w, depth + 1);
    }
    if (children) XFree(children);
}

}  // namespace

void followHiddenWindows(const XEvent& event) noexcept {
    if (hiddenWindows.process == 0) return;
    switch (event.type) {
    case CreateNotify:
        if (event.xcreatewindow.parent == hiddenWindows.root && !ownWindow(event.xcreatewindow.window))
            followWindow(event.xcreatewindow.window);
        break;
    case PropertyNotify:
        if (event.xproperty.atom == hiddenWindows.processId && contains(hiddenWindows.undecided, event.xproperty.window))
            judgeWindow(event.xproperty.window);
        break;
    case MapNotify: {
        // Each followed window reports its own map (event == window); the
        // root's copy of the same map is left aside.
        const Window w = event.xmap.window;
        if (event.xmap.event != w) break;
        if (contains(hiddenWindows.hidden, w)) {
            if (hiddenWindows.process != 0) withdraw(w);
        } else if (contains(hiddenWindows.undecided, w)) {
            judgeWindow(w);
            // Mapped without a _NET_WM_PID: not a window it can be told by.
            if (contains(hiddenWindows.undecided, w)) {
                forget(hiddenWindows.undecided, w);
                XSelectInput(hiddenWindows.display, w, NoEventMask);
            }
        }
        break;
    }
    case DestroyNotify:
        if (event.xdestroywindow.event == event.xdestroywindow.window) {
            forget(hiddenWindows.hidden, event.xdestroywindow.window);
            forget(hiddenWindows.undecided, event.xdestroywindow.window);
        }
        break;
    default:
        break;
    }
}

namespace {

void beginWatch(SDL_Window* window, pid_t process) {
    Display* display;
    Window xwindow;
    if (!x11Handles(window, &display, &xwindow)) return;
    const Window root = DefaultRootWindow(display);
    hiddenWindows.process = process;
    hiddenWindows.display = display;
    hiddenWindows.root = root;
    hiddenWindows.processId = XInternAtom(display, "_NET_WM_PID", False);
    hiddenWindows.windowManagerState = XInternAtom(display, "WM_STATE", False);
    // Added to whatever SDL asked of the root for itself.
    XWindowAttributes attributes;
    const long rootEvents = XGetWindowAttributes(display, root, &attributes) ? attributes.your_event_mask : 0;
    XSelectInput(display, root, rootEvents | SubstructureNotifyMask);
    seeX11Events();
    // Windows made from here on are reported; these are the ones before.
    lookAtExistingWindows(root, 0);
    XFlush(display);
}

// Takes back every selection the watch made; SDL's own on the root stay.
void endWatch() noexcept {
    Display* display = hiddenWindows.display;
    hiddenWindows.process = 0;
    if (!display) return;
    for (const std::vector<Window>* windows : {&hiddenWindows.hidden, &hiddenWindows.undecided})
        for (Window w : *windows) XSelectInput(display, w, NoEventMask);
    hiddenWindows.hidden.clear();
    hiddenWindows.undecided.clear();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, hiddenWindows.root, &attributes))
        XSelectInput(display, hiddenWindows.root, attributes.your_event_mask & ~SubstructureNotifyMask);
    XFlush(display);
}

}  // namespace

void followWithdrawnProgram(SDL_Window* window) noexcept {
    const pid_t wanted = windowsToWithdraw();
    if (wanted == hiddenWindows.process) return;
    if (hiddenWindows.process != 0) endWatch();
    if (wanted != 0 && window) beginWatch(window, wanted);
}

void native::watchHiddenProgramWindows(SDL_Window* window) { followWithdrawnProgram(window); }
