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
// arguments. The window's title is "Quorbel floor". It ends on a close
// request, or when killed.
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

// The launcher's 1 ms wait.
bool waitAsTheLauncherDoes(Display* display, SDL_Event* e) {
    static Uint32 lastPump = 0;
    if (takeQueued(e)) return true;
    const Uint32 start = SDL_GetTicks();
    if (start - lastPump >= 100) {
        SDL_PumpEvents();
        lastPump = start;
        if (takeQueued(e)) return true;
    }
    for (;;) {
        const Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed >= 1) return false;
        if (display->bufptr != display->buffer) XFlush(display);
        if (XEventsQueued(display, QueuedAlready) == 0) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            if (poll(&connection, 1, static_cast<int>(1 - elapsed)) == 0) return false;
        }
        SDL_PumpEvents();
        lastPump = SDL_GetTicks();
        if (takeQueued(e)) return true;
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
    const bool picture = mode == "picture" || mode == "key" || band;
    if ((!picture && mode != "idle") || (mode == "key" && !program)) {
        std::fprintf(stderr, "usage: quorbel_floor [ways] picture | idle | band | key <program>\n");
        return 2;
    }

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (ways) setenv("XCOMPOSEFILE", "/dev/null", 1);
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (ways) unsetenv("XCOMPOSEFILE");
    if (!started) return 1;
    SDL_Window* window = SDL_CreateWindow("Quorbel floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWidth, kHeight, SDL_WINDOW_SHOWN);
    if (!window) return 1;
    Display* display = ways ? displayOf(window) : nullptr;
    if (ways && !display) return 1;
    if (picture) drawPicture(window);

    bool released = false;  // the 2 came up; with "ways" the start waits for an empty wait
    for (;;) {
        SDL_Event e;
        const bool got = ways ? waitAsTheLauncherDoes(display, &e) : SDL_WaitEventTimeout(&e, 1) != 0;
        // Ends at once, as the launcher's own end does not count here:
        // tearing SDL down races with its wake-up event to the window just
        // destroyed, and Xlib would end the program with 1.
        if (!got && released) std::_Exit(startProgram(program) ? 0 : 1);
        if (!got) {
            if (band) {
                const SDL_Rect rect{0, kHeight - 20, kWidth, 20};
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
