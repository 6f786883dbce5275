// The floors of the whole-program figures: the least an SDL program on X11
// does for each of them, with the launcher's settings (the X11 driver, no
// framebuffer acceleration, drawing into the window surface) and its pacing
// (waits of 1 ms for window events).
//
//   quorbel_floor picture        a 640 x 480 window showing one picture (drawn
//                                into the window surface at once and again on
//                                every repaint request), then 1 ms waits
//   quorbel_floor idle           a 640 x 480 window, nothing drawn, 1 ms waits
//   quorbel_floor band           as picture, and after every wait that brought
//                                nothing the bottom 640 x 20 rows are shown
//                                again (SDL_UpdateWindowSurfaceRects), as the
//                                ticker does at least once per pass
//   quorbel_floor key <program>  as picture; when the top-row 2 is released,
//                                starts <program> in a session of its own and
//                                ends at once
//   quorbel_floor step [<scale>] as picture, paced as the launcher's title: a
//                                pass's first wait lasts until the next step
//                                is due (6 ms after the last), each wait after
//                                an event 1 ms, and so does the first wait of
//                                the pass after one; every step moves a
//                                pattern in the bottom 20 rows one pixel and
//                                shows those rows (SDL_UpdateWindowSurfaceRects).
//                                <scale> (1 to 3) enlarges the window and
//                                every length in it by that factor. Escape
//                                going down ends it, with SDL torn down as the
//                                launcher's end does
//
// With "ways" before the mode, the floor also does what the launcher does
// beyond SDL's defaults, so that a figure can be set against a floor that
// has every trick the launcher has:
//   - SDL's video starts without a compose table (XCOMPOSEFILE=/dev/null);
//   - a 1 ms wait takes SDL's queue, then sleeps on the X connection, and
//     SDL pumps only when something came (or every 100 ms);
//   - key: the program starts after the next wait that brings nothing, as the
//     launcher's pass acts on a release only after its drain.
//
// Without arguments the mode (and program) come from QUORBEL_FLOOR, as in
// "key /path/to/program" or "ways idle", for starters that pass no
// arguments. The window's title is "Quorbel floor". It ends as said above,
// or when killed.
#include <poll.h>
#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

extern char** environ;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kBandRows = 20;   // the ticker's band at the window's bottom, at scale 1
constexpr Uint32 kStepMs = 6;   // the launcher's least gap between two steps

// A picture that no earlier state of the window can look like.
void drawPicture(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    for (int y = 0; y < surface->h; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x)
            row[x] = SDL_MapRGB(surface->format, static_cast<Uint8>(x), static_cast<Uint8>(y),
                                static_cast<Uint8>(x ^ y));
    }
    SDL_UpdateWindowSurface(window);
}

bool startProgram(const char* program) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid;
    const int error = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) std::fprintf(stderr, "quorbel_floor: cannot start %s: %s\n", program, std::strerror(error));
    return error == 0;
}

Display* displayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

bool takeQueued(SDL_Event* e) { return SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; }

// A pattern in the band moved one pixel further left: the pixels a step
// changes, about as many as the ticker's text does.
void drawBand(SDL_Window* window, int scale, Uint32 step) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    const int top = surface->h - kBandRows * scale;
    for (int y = top; y < surface->h; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            const Uint32 u = (static_cast<Uint32>(x / scale) + step) % 16;
            row[x] = u < 8 && ((y - top) / scale) % 2 == 0 ? SDL_MapRGB(surface->format, 255, 255, 0) : 0;
        }
    }
    const SDL_Rect rect{0, top, surface->w, kBandRows * scale};
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

// The launcher's wait of up to timeoutMs.
bool waitAsTheLauncherDoes(Display* display, SDL_Event* e, Uint32 timeoutMs) {
    static Uint32 lastPump = 0;
    if (timeoutMs == 0) return SDL_PollEvent(e) != 0;
    if (takeQueued(e)) return true;
    const Uint32 start = SDL_GetTicks();
    if (start - lastPump >= 100) {
        SDL_PumpEvents();
        lastPump = start;
        if (takeQueued(e)) return true;
    }
    for (;;) {
        const Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed >= timeoutMs) return false;
        if (display->bufptr != display->buffer) XFlush(display);
        if (XEventsQueued(display, QueuedAlready) == 0) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            if (poll(&connection, 1, static_cast<int>(timeoutMs - elapsed)) == 0) return false;
        }
        SDL_PumpEvents();
        lastPump = SDL_GetTicks();
        if (takeQueued(e)) return true;
    }
}

// The step mode's loop; returns when it is to end.
void runSteps(SDL_Window* window, Display* display, int scale) {
    Uint32 lastStep = SDL_GetTicks(), steps = 0;
    bool afterEvent = false;
    for (;;) {
        const Uint32 sinceStep = SDL_GetTicks() - lastStep;
        Uint32 waitMs = sinceStep >= kStepMs ? 0 : kStepMs - sinceStep;
        if (afterEvent && waitMs > 1) waitMs = 1;
        afterEvent = false;
        for (;;) {
            SDL_Event e;
            const bool got = display   ? waitAsTheLauncherDoes(display, &e, waitMs)
                             : waitMs == 0 ? SDL_PollEvent(&e) != 0
                                           : SDL_WaitEventTimeout(&e, static_cast<int>(waitMs)) != 0;
            if (!got) break;
            afterEvent = true;
            waitMs = 1;
            if (e.type == SDL_QUIT) return;
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) return;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) drawPicture(window);
        }
        if (SDL_GetTicks() - lastStep >= kStepMs) {
            lastStep = SDL_GetTicks();
            drawBand(window, scale, ++steps);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (argc < 2) {
        // Words up to the mode; after "key" the rest is the program, spaces and all.
        std::string text = std::getenv("QUORBEL_FLOOR") ? std::getenv("QUORBEL_FLOOR") : "";
        while (!text.empty()) {
            const size_t space = text.find(' ');
            words.push_back(text.substr(0, space));
            text = space == std::string::npos ? "" : text.substr(space + 1);
            if (words.back() == "key") {
                if (!text.empty()) words.push_back(text);
                break;
            }
        }
    }
    const bool ways = !words.empty() && words[0] == "ways";
    if (ways) words.erase(words.begin());
    const std::string mode = words.empty() ? "" : words[0];
    const char* program = mode == "key" && words.size() > 1 ? words[1].c_str() : nullptr;
    const bool band = mode == "band";
    const bool step = mode == "step";
    const bool picture = mode == "picture" || mode == "key" || band || step;
    const int scale = step && words.size() > 1 ? std::atoi(words[1].c_str()) : 1;
    if ((!picture && mode != "idle") || (mode == "key" && !program) || scale < 1 || scale > 3) {
        std::fprintf(stderr, "usage: quorbel_floor [ways] picture | idle | band | key <program> | step [<scale>]\n");
        return 2;
    }

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (ways) setenv("XCOMPOSEFILE", "/dev/null", 1);
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (ways) unsetenv("XCOMPOSEFILE");
    if (!started) return 1;
    SDL_Window* window = SDL_CreateWindow("Quorbel floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWidth * scale, kHeight * scale, SDL_WINDOW_SHOWN);
    if (!window) return 1;
    Display* display = ways ? displayOf(window) : nullptr;
    if (ways && !display) return 1;
    if (picture) drawPicture(window);
    if (step) {
        runSteps(window, display, scale);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }

    bool released = false;  // the 2 came up; with "ways" the start waits for an empty wait
    for (;;) {
        SDL_Event e;
        const bool got = ways ? waitAsTheLauncherDoes(display, &e, 1) : SDL_WaitEventTimeout(&e, 1) != 0;
        // Ends at once, as the launcher's own end does not count here:
        // tearing SDL down races with its wake-up event to the window just
        // destroyed, and Xlib would end the program with 1.
        if (!got && released) std::_Exit(startProgram(program) ? 0 : 1);
        if (!got) {
            if (band) {
                const SDL_Rect rect{0, kHeight - kBandRows, kWidth, kBandRows};
                SDL_UpdateWindowSurfaceRects(window, &rect, 1);
            }
            continue;
        }
        if (e.type == SDL_QUIT) break;
        if (picture && e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            drawPicture(window);
        if (program && e.type == SDL_KEYUP && e.key.keysym.sym == SDLK_2) {
            if (!ways) std::_Exit(startProgram(program) ? 0 : 1);
            released = true;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
