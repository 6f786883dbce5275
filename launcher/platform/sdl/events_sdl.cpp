// Window messages under SDL: its event queue, classified.
#include <SDL.h>

#include "launcher/platform/platform.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

using platform::WindowMessage;

namespace {

WindowMessage classify(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            return WindowMessage::CloseRequest;
        case SDL_KEYMAPCHANGED:
            return WindowMessage::KeymapChanged;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            return WindowMessage::ControllersChanged;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_EXPOSED:
                    return WindowMessage::Repaint;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    return WindowMessage::SizeChanged;
                case SDL_WINDOWEVENT_CLOSE:
                    return WindowMessage::CloseRequest;
                default:
                    return WindowMessage::Other;
            }
        default:
            return WindowMessage::Other;
    }
}

// SDL's pump also does work of its own besides reading the window system:
// it turns SIGINT and SIGTERM into quit requests and keeps the screen saver
// off. The wait below pumps at least this often for that.
constexpr Uint32 kHousekeepingMs = 100;
Uint32 lastPumpMs = 0;

void pump() {
    SDL_PumpEvents();
    lastPumpMs = SDL_GetTicks();
}

bool takeQueued(SDL_Event* e) { return SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; }

enum class Waited { Got, Nothing, SdlWaits };

// The loop waits once a pass until the ticker's next step is due (6 ms at
// most), nearly always for nothing, and 1 ms after each event of a burst.
// SDL_WaitEventTimeout pumps twice before it sleeps, a dozen reads of the X
// connection that find nothing; here SDL pumps only when the window system
// has sent something (or housekeeping is due), and otherwise the wait is a
// single sleep on the connection. Since no wait is longer than a ticker
// step, looking at the housekeeping's time at each wait's start keeps it
// within a few ms of due.
Waited waitLightly(int32_t timeoutMs, SDL_Event* e) {
    if (takeQueued(e)) return Waited::Got;
    const Uint32 start = SDL_GetTicks();
    if (start - lastPumpMs >= kHousekeepingMs) {
        pump();
        if (takeQueued(e)) return Waited::Got;
    }
    for (;;) {
        const Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed >= static_cast<Uint32>(timeoutMs)) return Waited::Nothing;
        switch (native::awaitWindowSystem(sdlLoaderWindow(), timeoutMs - static_cast<int32_t>(elapsed))) {
            case native::SystemWait::SdlWaits:
                return Waited::SdlWaits;
            case native::SystemWait::Quiet:
                return Waited::Nothing;
            case native::SystemWait::Arrived:
                break;
        }
        // What arrived may make no event of its own (a reply, an X event
        // that SDL filters away): then the wait goes on for the rest of its time.
        pump();
        if (takeQueued(e)) return Waited::Got;
    }
}

}  // namespace

bool platform::nextWindowMessage(int32_t timeoutMs, WindowMessage* out) {
    SDL_Event e;
    bool got = false;
    if (timeoutMs <= 0) {
        got = SDL_PollEvent(&e) != 0;
    } else {
        const Waited waited = waitLightly(timeoutMs, &e);
        got = waited == Waited::Got || (waited == Waited::SdlWaits && SDL_WaitEventTimeout(&e, timeoutMs));
    }
    if (!got) return false;
    *out = classify(e);
    return true;
}
