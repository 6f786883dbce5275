// The window system under SDL: its video subsystem on the system's own
// driver, drawing straight into the window surface (on X11 its shared-memory
// framebuffer). Drawing works on 32-bit B, G, R, X pixels: where the window
// surface has another format (a display at depth 15 or 16), or the window is
// shown at the desktop's scale, the client area is drawn in a 32-bit shadow
// and converted into the surface as it is shown.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "launcher/platform/platform.h"
#include "launcher/platform/scale_rule.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

namespace {

SDL_Window* sdlWindow = nullptr;
SDL_Surface* sdlIcon = nullptr;
// Window pixels per client-area pixel along each axis: the logic draws on a
// client area of the size it asked for, and the window shows each of its
// pixels as a windowScale x windowScale block of one colour.
int windowScale = 1;

// The client area at 8 bits per channel, for a window surface that is not
// B, G, R, X or a window shown at a scale. Everything drawn on the window
// (the presentation, the ticker's paste and its blend every pass) lands here
// first, so a blend over earlier blends works on full channels and only what
// is shown is quantised; each shown rectangle is converted into the surface.
struct Shadow {
    SDL_Surface* copy = nullptr;  // SDL_PIXELFORMAT_XRGB8888, the surface's size divided by the scale
    // Per channel (blue, green, red): an 8-bit value's bits in a surface
    // pixel, the value scaled to the channel's width and rounded to nearest.
    Uint32 bits[3][256] = {};
};
Shadow shadow;

bool countsAsScreenFormat(Uint32 format) {
    return format == SDL_PIXELFORMAT_RGB555 || format == SDL_PIXELFORMAT_RGB565 ||
           format == SDL_PIXELFORMAT_RGB888;
}

// The outer frame centred on the primary display's full bounds; on an axis
// where the frame is larger than the display it sits at the display's edge.
void centredFrame(int outerWidth, int outerHeight, int* x, int* y) {
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &bounds);
    *x = bounds.x + (bounds.w - std::min(outerWidth, bounds.w)) / 2;
    *y = bounds.y + (bounds.h - std::min(outerHeight, bounds.h)) / 2;
}

// The window surface, or nullptr while there is none to draw on.
SDL_Surface* windowSurface() {
    if (!sdlWindow) return nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    return surface && surface->pixels ? surface : nullptr;
}

// The X11 framebuffer at depth 24 and 32, shown pixel for pixel: drawing
// goes straight into it.
bool drawsDirectly(const SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    return windowScale == 1 && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
           f->Bmask == 0xFF;
}

// A packed true-colour format of 2 to 4 bytes that the shadow converts into.
bool convertible(const SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    return !f->palette && f->BytesPerPixel >= 2 && f->BytesPerPixel <= 4 && f->Rmask && f->Gmask &&
           f->Bmask;
}

void channelBits(Uint32 table[256], Uint32 mask, Uint8 shift) {
    const Uint32 top = mask >> shift;  // the channel's largest value
    for (Uint32 v = 0; v < 256; ++v) table[v] = (((v * top + 127) / 255) << shift) & mask;
}

void dropShadow() {
    if (shadow.copy) SDL_FreeSurface(shadow.copy);
    shadow.copy = nullptr;
}

// Whether the shadow is the one for this surface's size.
bool shadowFits(const SDL_Surface* surface) {
    return shadow.copy && shadow.copy->w == surface->w / windowScale &&
           shadow.copy->h == surface->h / windowScale;
}

// The shadow for this surface, made anew when the surface's size changed
// (its content is then black until the next presentation); nullptr when the
// surface's format cannot be converted into or there is no memory.
SDL_Surface* shadowFor(const SDL_Surface* surface) {
    if (!convertible(surface)) return nullptr;
    if (shadowFits(surface)) return shadow.copy;
    dropShadow();
    const int width = surface->w / windowScale, height = surface->h / windowScale;
    if (width <= 0 || height <= 0) return nullptr;
    shadow.copy = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!shadow.copy) return nullptr;
    const SDL_PixelFormat* f = surface->format;
    channelBits(shadow.bits[0], f->Bmask, f->Bshift);
    channelBits(shadow.bits[1], f->Gmask, f->Gshift);
    channelBits(shadow.bits[2], f->Rmask, f->Rshift);
    return shadow.copy;
}

// Converts the rectangle of the shadow (in client-area pixels) into the
// surface, each pixel as a windowScale x windowScale block: a row of the
// rectangle is converted into the first surface row of its blocks, which the
// rows below then copy.
void convertFromShadow(SDL_Surface* surface, const SDL_Rect& r) {
    const int bytes = surface->format->BytesPerPixel;
    const int scale = windowScale;
    const size_t rowBytes = static_cast<size_t>(r.w) * scale * bytes;
    const bool lock = SDL_MUSTLOCK(surface);
    if (lock && SDL_LockSurface(surface) != 0) return;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const Uint8* src = static_cast<const Uint8*>(shadow.copy->pixels) +
                           static_cast<size_t>(y) * shadow.copy->pitch + static_cast<size_t>(r.x) * 4;
        Uint8* const first = static_cast<Uint8*>(surface->pixels) +
                             static_cast<size_t>(y) * scale * surface->pitch +
                             static_cast<size_t>(r.x) * scale * bytes;
        Uint8* dst = first;
        for (int x = 0; x < r.w; ++x, src += 4) {
            const Uint32 pixel = shadow.bits[0][src[0]] | shadow.bits[1][src[1]] | shadow.bits[2][src[2]];
            for (int k = 0; k < scale; ++k, dst += bytes) {
                if (bytes == 2) {
                    const Uint16 two = static_cast<Uint16>(pixel);
                    std::memcpy(dst, &two, 2);
                } else if (bytes == 4) {
                    std::memcpy(dst, &pixel, 4);
                } else {
                    dst[0] = static_cast<Uint8>(pixel);
                    dst[1] = static_cast<Uint8>(pixel >> 8);
                    dst[2] = static_cast<Uint8>(pixel >> 16);
                }
            }
        }
        for (int k = 1; k < scale; ++k)
            std::memcpy(first + static_cast<size_t>(k) * surface->pitch, first, rowBytes);
    }
    if (lock) SDL_UnlockSurface(surface);
}

// Lowers the scale until the client area at that scale, with `frameWidth`
// and `frameHeight` of frame around it, fits the part of the display that
// the window may cover; never below 1.
int fittingScale(int scale, int clientWidth, int clientHeight, int frameWidth, int frameHeight) {
    int areaWidth = 0, areaHeight = 0;
    native::fittingArea(sdlWindow, &areaWidth, &areaHeight);
    return fittedScale(scale, clientWidth, clientHeight, frameWidth, frameHeight, areaWidth, areaHeight);
}

// Shows the still hidden window at this scale: its size, and the shadow
// that the next drawing makes for it.
void setWindowScale(int scale, int clientWidth, int clientHeight) {
    if (scale == windowScale) return;
    windowScale = scale;
    dropShadow();
    SDL_SetWindowSize(sdlWindow, clientWidth * scale, clientHeight * scale);
}

}  // namespace

bool platform::initScreenFacility() {
    // Ask for the system's own driver explicitly: without a display SDL would
    // otherwise fall back to its invisible offscreen driver and succeed. The
    // window surface stays the system's own framebuffer, never a texture of a
    // renderer. Both are the launcher's choices, so they override the user's
    // SDL_VIDEODRIVER and SDL_FRAMEBUFFER_ACCELERATION (which a hint of
    // default priority would give way to); DISPLAY still names the display.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, native::videoDriver(), SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    native::beforeVideoInit();
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    native::afterVideoInit();
    if (!started) return false;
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
    // Made at scale 1 where a window without a frame is centred; moved only
    // once a frame or another scale is known.
    int x, y;
    centredFrame(clientWidth, clientHeight, &x, &y);
    windowScale = 1;
    sdlWindow = SDL_CreateWindow(title, x, y, clientWidth, clientHeight, SDL_WINDOW_HIDDEN);
    if (!sdlWindow) return 0;
    if (icon && icon->bitsPerPixel == 32) {
        sdlIcon = SDL_CreateRGBSurfaceWithFormatFrom(icon->pixels, icon->width, icon->height, 32,
                                                     icon->pitch, SDL_PIXELFORMAT_ARGB8888);
        if (sdlIcon) SDL_SetWindowIcon(sdlWindow, sdlIcon);
    }
    native::decorateWindow(sdlWindow);
    native::watchHiddenProgramWindows(sdlWindow);

    // The desktop's scale, as far as the client area alone fits the screen;
    // the frame is asked for at that size, and the scale lowered again
    // where the frame makes the window too large.
    const int asked = native::displayScale(sdlWindow);
    setWindowScale(fittingScale(asked, clientWidth, clientHeight, 0, 0), clientWidth, clientHeight);
    int left, right, top, bottom;
    native::frameExtents(sdlWindow, &left, &right, &top, &bottom);
    setWindowScale(fittingScale(windowScale, clientWidth, clientHeight, left + right, top + bottom),
                   clientWidth, clientHeight);
    const int shownWidth = clientWidth * windowScale, shownHeight = clientHeight * windowScale;

    if (left == 0 && right == 0 && top == 0 && bottom == 0) {
        // No frame known: none at all, or a window manager that is still starting.
        if (windowScale > 1) {
            centredFrame(shownWidth, shownHeight, &x, &y);
            native::moveFrame(sdlWindow, x, y);
        }
        native::placeFrameWhenKnown(sdlWindow, centredFrame);
    } else {
        centredFrame(shownWidth + left + right, shownHeight + top + bottom, &x, &y);
        native::moveFrame(sdlWindow, x, y);
    }

    native::mapWindow(sdlWindow);
    SDL_ShowWindow(sdlWindow);
    SDL_RaiseWindow(sdlWindow);
    return reinterpret_cast<uintptr_t>(sdlWindow);
}

void platform::destroyWindow() {
    dropShadow();
    if (sdlWindow) SDL_DestroyWindow(sdlWindow);
    sdlWindow = nullptr;
    windowScale = 1;
    if (sdlIcon) SDL_FreeSurface(sdlIcon);
    sdlIcon = nullptr;
}

bool platform::clientPixels(PixelView* out) {
    SDL_Surface* surface = windowSurface();
    if (!surface) return false;
    if (drawsDirectly(surface)) {
        *out = {static_cast<uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch, 4};
        return true;
    }
    const SDL_Surface* copy = shadowFor(surface);
    if (!copy) return false;
    *out = {static_cast<uint8_t*>(copy->pixels), copy->w, copy->h, copy->pitch, 4};
    return true;
}

void platform::showClientRect(int x, int y, int width, int height) {
    SDL_Surface* surface = windowSurface();
    if (!surface) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, surface->w / windowScale);
    const int y1 = std::min(y + height, surface->h / windowScale);
    if (x0 >= x1 || y0 >= y1) return;
    SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
    if (!drawsDirectly(surface)) {
        // What was drawn is in the shadow; it is made for this surface's
        // size by the clientPixels call that the drawing started with.
        if (!shadowFits(surface)) return;
        convertFromShadow(surface, rect);
        rect = {x0 * windowScale, y0 * windowScale, rect.w * windowScale, rect.h * windowScale};
    }
    SDL_UpdateWindowSurfaceRects(sdlWindow, &rect, 1);
}

// The client area the logic draws on: the window's, divided by the scale.
void platform::clientSize(int* width, int* height) {
    *width = *height = 0;
    if (!sdlWindow) return;
    SDL_GetWindowSize(sdlWindow, width, height);
    *width /= windowScale;
    *height /= windowScale;
}

SDL_Window* sdlLoaderWindow() { return sdlWindow; }

int sdlWindowScale() { return windowScale; }

void sdlWindowScaleChanged(int scale) {
    if (scale < 1 || scale == windowScale) return;
    windowScale = scale;
    dropShadow();
}

