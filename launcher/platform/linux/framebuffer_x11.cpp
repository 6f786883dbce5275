// The client area as a shared-memory image of the launcher's own on X11,
// pushed without a round trip: the server reads the pixels straight out of
// the segment (MIT-SHM) and says when it is done with a completion event on
// a connection of our own, which is read before anyone draws into the
// pixels again. SDL's own window framebuffer waits for the server after
// every push instead, which the launcher would pay for on every pass.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "launcher/platform/sdl/native.h"

namespace {

struct Framebuffer {
    Display* display = nullptr;  // our own connection, for the pushes and their completions only
    Window window = 0;           // SDL's window, by its id
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;       // the server has attached the segment
    int completionType = 0;      // the event type of a finished XShmPutImage
    bool pushInFlight = false;   // a push the server has not finished reading
};
Framebuffer framebuffer;

// The longest wait for a push to finish. A push the server refused (an X
// error, which the error handler takes) never completes: past this, the
// pixels are taken as free again.
constexpr Uint32 kPushWaitMs = 50;

// Takes the events until the server has finished the push in flight; the
// connection carries nothing else. Normally the completion is there already,
// a pass after the push, and reading it costs one read.
void waitForPush() {
    Framebuffer& f = framebuffer;
    const Uint32 start = SDL_GetTicks();
    while (f.pushInFlight) {
        while (f.pushInFlight && XPending(f.display) > 0) {
            XEvent event;
            XNextEvent(f.display, &event);
            if (event.type == f.completionType) f.pushInFlight = false;
        }
        if (!f.pushInFlight || SDL_GetTicks() - start > kPushWaitMs) break;
        pollfd readable{ConnectionNumber(f.display), POLLIN, 0};
        poll(&readable, 1, 1);
    }
    f.pushInFlight = false;
}

// The SDL pixel format of the image, or SDL_PIXELFORMAT_UNKNOWN.
Uint32 formatOf(const XImage* image) {
    return SDL_MasksToPixelFormatEnum(image->bits_per_pixel, static_cast<Uint32>(image->red_mask),
                                      static_cast<Uint32>(image->green_mask),
                                      static_cast<Uint32>(image->blue_mask), 0);
}

}  // namespace

bool native::openFramebuffer(SDL_Window* window, int width, int height) {
    native::closeFramebuffer();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Framebuffer& f = framebuffer;
    // The same display as SDL's connection, whatever DISPLAY says now.
    f.display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!f.display) return false;
    f.window = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XShmQueryExtension(f.display) || !XGetWindowAttributes(f.display, f.window, &attributes)) {
        native::closeFramebuffer();
        return false;
    }
    f.completionType = XShmGetEventBase(f.display) + ShmCompletion;
    f.image = XShmCreateImage(f.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                              nullptr, &f.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!f.image || formatOf(f.image) == SDL_PIXELFORMAT_UNKNOWN) {
        native::closeFramebuffer();
        return false;
    }
    f.segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(f.image->bytes_per_line) * f.image->height,
                             IPC_CREAT | 0600);
    if (f.segment.shmid < 0) {
        native::closeFramebuffer();
        return false;
    }
    f.segment.shmaddr = f.image->data = static_cast<char*>(shmat(f.segment.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes when both sides have let
    // go of it, also when the launcher is killed.
    shmctl(f.segment.shmid, IPC_RMID, nullptr);
    if (f.segment.shmaddr == reinterpret_cast<char*>(-1)) {
        f.segment.shmaddr = f.image->data = nullptr;
        native::closeFramebuffer();
        return false;
    }
    f.segment.readOnly = True;
    // A server on another machine cannot attach: the attach fails as an X
    // error, which the error handler takes, and the sync makes it known here.
    f.attached = XShmAttach(f.display, &f.segment) != 0;
    XSync(f.display, False);
    if (!f.attached) {
        native::closeFramebuffer();
        return false;
    }
    f.gc = XCreateGC(f.display, f.window, 0, nullptr);
    if (!f.gc) {
        native::closeFramebuffer();
        return false;
    }
    return true;
}

bool native::framebufferPixels(NativeFramebuffer* out) {
    Framebuffer& f = framebuffer;
    if (!f.image) return false;
    waitForPush();
    out->pixels = reinterpret_cast<Uint8*>(f.image->data);
    out->width = f.image->width;
    out->height = f.image->height;
    out->pitch = f.image->bytes_per_line;
    out->format = formatOf(f.image);
    return true;
}

void native::pushFramebuffer(int x, int y, int width, int height) {
    Framebuffer& f = framebuffer;
    if (!f.image) return;
    waitForPush();
    XShmPutImage(f.display, f.window, f.gc, f.image, x, y, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), True);
    XFlush(f.display);
    f.pushInFlight = true;
}

void native::closeFramebuffer() {
    Framebuffer& f = framebuffer;
    if (f.display) {
        if (f.image) waitForPush();
        if (f.attached) XShmDetach(f.display, &f.segment);
        if (f.gc) XFreeGC(f.display, f.gc);
        XSync(f.display, False);
    }
    if (f.image) {
        f.image->data = nullptr;  // the segment's memory, not XDestroyImage's to free
        XDestroyImage(f.image);
    }
    if (f.segment.shmaddr) shmdt(f.segment.shmaddr);
    if (f.display) XCloseDisplay(f.display);
    framebuffer = Framebuffer{};
}
