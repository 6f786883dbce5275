// The window system under SDL: its video subsystem on the system's own
// driver, drawing straight into the window surface (on X11 its shared-memory
// framebuffer).
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "launcher/platform/platform.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

namespace {

SDL_Window* sdlWindow = nullptr;
SDL_Surface* sdlIcon = nullptr;

bool countsAsScreenFormat(Uint32 format) {
    return format == SDL_PIXELFORMAT_RGB555 || format == SDL_PIXELFORMAT_RGB565 ||
           format == SDL_PIXELFORMAT_RGB888;
}

}  // namespace

bool platform::initScreenFacility() {
    // Ask for the system's own driver explicitly: without a display SDL would
    // otherwise fall back to its invisible offscreen driver and succeed.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, native::videoDriver());
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    native::beforeVideoInit();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    int modes = 0;
    if (driver && std::strcmp(driver, native::videoDriver()) == 0) {
        const int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) == 0 && countsAsScreenFormat(mode.format)) ++modes;
        }
    }
    if (modes == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

void platform::releaseScreenFacility() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

uintptr_t platform::createWindow(int clientWidth, int clientHeight, const char* title, const Image* icon) {
    sdlWindow = SDL_CreateWindow(title, 0, 0, clientWidth, clientHeight, SDL_WINDOW_HIDDEN);
    if (!sdlWindow) return 0;
    if (icon && icon->bitsPerPixel == 32) {
        sdlIcon = SDL_CreateRGBSurfaceWithFormatFrom(icon->pixels, icon->width, icon->height, 32,
                                                     icon->pitch, SDL_PIXELFORMAT_ARGB8888);
        if (sdlIcon) SDL_SetWindowIcon(sdlWindow, sdlIcon);
    }
    native::decorateWindow(sdlWindow);

    // Centre the outer frame on the primary display's full bounds.
    int left, right, top, bottom;
    native::frameExtents(sdlWindow, &left, &right, &top, &bottom);
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &bounds);
    const int ow = clientWidth + left + right, oh = clientHeight + top + bottom;
    const int x = (bounds.w - std::min(ow, bounds.w)) / 2;
    const int y = (bounds.h - std::min(oh, bounds.h)) / 2;
    // The frame goes where the window asks to be; SDL does not know the
    // frame yet, so this moves the frame's top-left corner.
    SDL_SetWindowPosition(sdlWindow, bounds.x + x, bounds.y + y);

    SDL_ShowWindow(sdlWindow);
    SDL_RaiseWindow(sdlWindow);
    return reinterpret_cast<uintptr_t>(sdlWindow);
}

void platform::destroyWindow() {
    if (sdlWindow) SDL_DestroyWindow(sdlWindow);
    sdlWindow = nullptr;
    if (sdlIcon) SDL_FreeSurface(sdlIcon);
    sdlIcon = nullptr;
}

bool platform::clientPixels(PixelView* out) {
    if (!sdlWindow) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    // Drawing works on B, G, R, X bytes: the X11 framebuffer at depth 24 and 32.
    if (!surface || !surface->pixels || surface->format->BytesPerPixel != 4 ||
        surface->format->Rmask != 0xFF0000 || surface->format->Gmask != 0xFF00 ||
        surface->format->Bmask != 0xFF)
        return false;
    *out = {static_cast<uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch, 4};
    return true;
}

void platform::showClientRect(int x, int y, int width, int height) {
    if (!sdlWindow) return;
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    if (!surface) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, surface->w), y1 = std::min(y + height, surface->h);
    if (x0 >= x1 || y0 >= y1) return;
    const SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
    SDL_UpdateWindowSurfaceRects(sdlWindow, &rect, 1);
}

void platform::clientSize(int* width, int* height) {
    *width = *height = 0;
    if (sdlWindow) SDL_GetWindowSize(sdlWindow, width, height);
}

SDL_Window* sdlLoaderWindow() { return sdlWindow; }

