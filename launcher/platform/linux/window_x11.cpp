// The X11 side of the launcher's window: error handlers, the frame's
// decorations, its extents and its placement, the map retries, the colour
// shown before the first picture, the wait on the window's connection, and
// the one SDL event filter that shows X events to this file and to the watch
// on the hidden program's windows (hidden_windows_x11.cpp).
#include <poll.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the Display record: whether Xlib holds requests not yet sent
// Xlibint.h defines these as macros.
#undef min
#undef max

#include "launcher/platform/linux/side_wait.h"
#include "launcher/platform/linux/window_x11.h"
#include "launcher/platform/sdl/native.h"

namespace {

// The face colour of dialogs and buttons, shown until the screen's first
// presentation, per channel.
constexpr unsigned short kFaceGrey = 240;

// How long to wait for a window manager to say how large its frame will be,
// and how often to ask again meanwhile: a window manager that is still
// starting announces itself before it reads requests, and drops the early ones.
constexpr Uint32 kFrameExtentsWaitMs = 200;
constexpr Uint32 kFrameExtentsAskMs = 20;

// The same for mapping the window: a window manager that is still starting
// can drop the map request that the server passed on to it, and then SDL
// would wait for the window's MapNotify for ever. The request is made again
// until the window is mapped, for as long as this; after that SDL maps it.
constexpr Uint32 kMapWaitMs = 10000;
constexpr Uint32 kMapAskMs = 50;

// A window whose frame was placed without knowing the frame, until a window
// manager announces it.
struct LateFrame {
    SDL_Window* window = nullptr;
    Display* display = nullptr;
    Window xwindow = 0;
    Atom extents = None;
    native::FramePlacement place = nullptr;
};
LateFrame lateFrame;

// X errors about requests that failed are not the launcher's concern: SDL
// itself sends a wake-up event that can reach the server after its window has
// gone, and Xlib's default handler would end the process with code 1.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The X server has gone, and the window with it: nothing can be drawn or
// read any more, so the launcher ends as it always does, with code 0. The
// tune player is bound to the launcher's life and goes with it.
int endWithServer(Display*) { std::_Exit(0); }

// A title bar with menu and close box, a fixed border, no minimise or
// maximise box, and only moving and closing offered.
void askForFixedFrame(Display* display, Window xwindow) {
    enum : unsigned long { FuncMove = 4, FuncClose = 32, DecorBorder = 2, DecorTitle = 8, DecorMenu = 16 };
    const unsigned long hints[5] = {1 | 2, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu, 0, 0};
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, xwindow, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

bool windowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return found;
}

bool readFrameExtents(Display* display, Window xwindow, long extents[4]) {
    const Atom atom = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, xwindow, atom, 0, 4, False, XA_CARDINAL, &type, &format,
                                    &count, &after, &data) == Success &&
                 data && format == 32 && count == 4;
    if (found) std::memcpy(extents, data, sizeof(long) * 4);
    if (data) XFree(data);
    return found;
}

// Makes a request of the X server or a window manager, then looks every
// millisecond whether it has been carried out, making it again every
// askEveryMs (one that comes too early can be lost); false when it was not
// done within waitMs.
template <typename Ask, typename Done>
bool askUntilDone(Ask ask, Done done, Uint32 waitMs, Uint32 askEveryMs) {
    const Uint32 start = SDL_GetTicks();
    Uint32 asked = start;
    ask();
    while (!done()) {
        const Uint32 now = SDL_GetTicks();
        if (now - start > waitMs) return false;
        if (now - asked >= askEveryMs) {
            ask();
            asked = now;
        }
        SDL_Delay(1);
    }
    return true;
}

void askForFrameExtents(Display* display, Window xwindow) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xwindow;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
}

// The first time a window manager puts its frame extents on the window
// whose frame waits to be placed, the frame goes where the placement says
// for the outer size they make.
void placeLateFrame(const XEvent& event) {
    const XPropertyEvent& p = event.xproperty;
    if (!lateFrame.place || p.type != PropertyNotify || p.window != lateFrame.xwindow ||
        p.atom != lateFrame.extents || p.state != PropertyNewValue)
        return;
    long extents[4];
    if (!readFrameExtents(lateFrame.display, lateFrame.xwindow, extents)) return;
    int width = 0, height = 0;
    SDL_GetWindowSize(lateFrame.window, &width, &height);
    int x, y;
    lateFrame.place(width + static_cast<int>(extents[0] + extents[1]),
                    height + static_cast<int>(extents[2] + extents[3]), &x, &y);
    // Moving a managed window asks its window manager to put the frame's
    // top-left corner there (north-west gravity), as before it was shown.
    XMoveWindow(lateFrame.display, lateFrame.xwindow, x, y);
    XFlush(lateFrame.display);
    lateFrame.place = nullptr;  // once
}

// SDL passes X events on as SDL_SYSWMEVENT once they are enabled; this filter
// sees them before they are queued and drops them all, so the launcher's
// event wait gets exactly the events it got before.
int SDLCALL filterX11Events(void*, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (!message || message->subsystem != SDL_SYSWM_X11) return 0;
    placeLateFrame(message->msg.x11.event);
    followHiddenWindows(message->msg.x11.event);
    return 0;
}

}  // namespace

bool x11Handles(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

void seeX11Events() {
    SDL_SetEventFilter(filterX11Events, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Asks a running window manager how large its frame will be and waits for
// the answer; zero without a window manager or without an answer in time.
void native::frameExtents(SDL_Window* window, int* left, int* right, int* top, int* bottom) {
    *left = *right = *top = *bottom = 0;
    Display* display;
    Window xwindow;
    if (!x11Handles(window, &display, &xwindow) || !windowManagerRuns(display)) return;
    long extents[4];
    const bool answered = askUntilDone([&] { askForFrameExtents(display, xwindow); },
                                       [&] {
                                           XSync(display, False);
                                           return readFrameExtents(display, xwindow, extents);
                                       },
                                       kFrameExtentsWaitMs, kFrameExtentsAskMs);
    if (!answered) return;
    *left = static_cast<int>(extents[0]);
    *right = static_cast<int>(extents[1]);
    *top = static_cast<int>(extents[2]);
    *bottom = static_cast<int>(extents[3]);
}

// The window manager puts the frame where the window asks to be, so the
// position asked for is the frame's top-left corner. Asked of the X server
// directly: SDL_SetWindowPosition would then wait, in steps of 10 ms, for a
// window manager to carry the move out on the window it has not shown yet.
// SDL learns the new place from the ConfigureNotify that follows.
void native::moveFrame(SDL_Window* window, int x, int y) {
    Display* display;
    Window xwindow;
    if (!x11Handles(window, &display, &xwindow)) return;
    XMoveWindow(display, xwindow, x, y);
    XFlush(display);
}

void native::mapWindow(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!x11Handles(window, &display, &xwindow)) return;
    askUntilDone([&] { XMapRaised(display, xwindow); },
                 [&] {
                     // Mapped, even while its frame is not yet: SDL_ShowWindow waits no more.
                     XWindowAttributes attributes;
                     return !XGetWindowAttributes(display, xwindow, &attributes) ||
                            attributes.map_state != IsUnmapped;
                 },
                 kMapWaitMs, kMapAskMs);
}

// Without a window manager this watches for the whole run, at the cost of
// one call per X event.
void native::placeFrameWhenKnown(SDL_Window* window, FramePlacement place) {
    Display* display;
    Window xwindow;
    if (!x11Handles(window, &display, &xwindow)) return;
    lateFrame = {window, display, xwindow, XInternAtom(display, "_NET_FRAME_EXTENTS", False), place};
    seeX11Events();
}

const char* native::videoDriver() { return "x11"; }

namespace {

// The user's XCOMPOSEFILE while SDL's video starts without one, kept in a
// fixed buffer: nothing here may throw.
struct ComposeFile {
    bool replaced = false;  // XCOMPOSEFILE was set to /dev/null and is to be put back
    bool given = false;     // the user had set it, to value
    char value[PATH_MAX];
};
ComposeFile userComposeFile;

}  // namespace

void native::beforeVideoInit() {
    // SDL opens an X input method while its video starts, and Xlib then
    // parses the locale's whole compose table (half a megabyte for
    // en_US.UTF-8, several milliseconds). The launcher takes no text input,
    // so an empty table serves; the user's setting is back right after, for
    // the children. A setting too long for any path is left as it is.
    const char* given = std::getenv("XCOMPOSEFILE");
    const size_t length = given ? std::strlen(given) : 0;
    userComposeFile.replaced = length < sizeof userComposeFile.value;
    userComposeFile.given = given != nullptr;
    if (userComposeFile.replaced) {
        if (given) std::memcpy(userComposeFile.value, given, length + 1);
        setenv("XCOMPOSEFILE", "/dev/null", 1);
    }
    // Before SDL starts: SDL keeps the handler it finds and puts it back when
    // it shuts down, which is when a late error is reported.
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(endWithServer);
}

void native::afterVideoInit() {
    if (!userComposeFile.replaced) return;
    userComposeFile.replaced = false;
    if (userComposeFile.given)
        setenv("XCOMPOSEFILE", userComposeFile.value, 1);
    else
        unsetenv("XCOMPOSEFILE");
}

void native::decorateWindow(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!x11Handles(window, &display, &xwindow)) return;
    askForFixedFrame(display, xwindow);
    // A top-level window without owner. SDL marks its window as transient
    // for the root when the server knows no _MOTIF_WM_HINTS atom yet (no
    // window manager has asked for it, as on a bare X server), and taskbars
    // leave transient windows out. The window is not mapped yet, so a window
    // manager that comes later reads it without the mark.
    XDeleteProperty(display, xwindow, XA_WM_TRANSIENT_FOR);
    // The server itself paints the face colour wherever the window is
    // shown before the screen's first presentation.
    XColor face{};
    face.red = face.green = face.blue = kFaceGrey * 257;
    if (XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &face))
        XSetWindowBackground(display, xwindow, face.pixel);
}

// Events that Xlib has already read (while it waited for a reply) are in its
// queue, not on the connection; whatever else comes, comes on the connection.
native::SystemWait native::awaitWindowSystem(SDL_Window* window, int timeoutMs) {
    Display* display;
    Window xwindow;
    if (!window || !x11Handles(window, &display, &xwindow)) return SystemWait::SdlWaits;
    // Requests still in Xlib's buffer go out before the sleep. XFlush also
    // tries to read the connection, so it is only called when there is
    // something to send.
    if (display->bufptr != display->buffer) XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0) return SystemWait::Arrived;
    // What the children's code hands over (the hidden program's end) is
    // waited for in the same sleep (poll leaves out a descriptor of -1), so
    // that noticing it costs the loop nothing. Its call may start a program
    // whose windows are to be withdrawn, or end the need: the watch on the
    // windows follows right away.
    pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {sideWaitDescriptor(), POLLIN, 0}};
    const int ready = poll(watched, 2, timeoutMs);
    if (ready > 0 && watched[1].revents != 0) sideWaitReady();
    followWithdrawnProgram(window);
    // An error or a signal ends the wait as well: SDL's pump reports the
    // first and turns the second into a quit request.
    return ready != 0 ? SystemWait::Arrived : SystemWait::Quiet;
}
