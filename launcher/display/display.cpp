// The window, the screen and the drawing sessions, above the window system.
#include "launcher/display/display.h"

#include <algorithm>
#include <cstring>

#include "launcher/platform/platform.h"

// The one shared state of this code: the window, the open screen, the fixed pool of draw targets
// and the single current drawing session.
DisplayState displayState;

namespace {

// Takes the first free slot of the pool; nullptr when every slot is in use. The slot is freed by
// giveBack, which beginSession calls when it refuses and endSession calls at its end.
DrawTarget* takeTarget(TargetKind kind, const PixelView& view, int bitsPerPixel) {
    for (DrawTarget& t : displayState.targets) {
        if (t.inUse) continue;
        t = DrawTarget{kind, view, bitsPerPixel, true};
        return &t;
    }
    return nullptr;
}

void giveBack(DrawTarget* target) {
    if (target) target->inUse = false;
}

// Makes the area follow the client area, keeping its position.
void followWindow(ScreenPlacement& a) {
    int cw = 0, ch = 0;
    platform::clientSize(&cw, &ch);
    // e.g. a 640-wide client area with x 10 and rightMargin 20 gives width 610; a client area too
    // small gives 0, not a negative size.
    a.width = std::max(0, cw - a.x - a.rightMargin);
    a.height = std::max(0, ch - a.y - a.bottomMargin);
}

// Copies src into the rectangle (ax, ay, aw, ah) of dst, scaled by nearest
// neighbour when the sizes differ, clipped to dst.
void copyScaled(const Image& src, const PixelView& dst, int ax, int ay, int aw, int ah) {
    // Only a 32-bit destination is drawn into; any other leaves dst untouched.
    if (aw <= 0 || ah <= 0 || dst.bytesPerPixel != 4) return;
    const int x0 = std::max(ax, 0), x1 = std::min(ax + aw, dst.width);
    const int y0 = std::max(ay, 0), y1 = std::min(ay + ah, dst.height);
    if (x0 >= x1 || y0 >= y1) return;
    const bool same = aw == src.width && ah == src.height;
    for (int y = y0; y < y1; ++y) {
        // Nearest neighbour: with src height 200 shown 400 high, row 3 of the area reads source
        // row 3*200/400 = 1. The product is taken in 64 bits so large sizes do not overflow.
        const int sy = same ? y - ay : static_cast<int>(static_cast<int64_t>(y - ay) * src.height / ah);
        const uint8_t* srow = src.pixels + static_cast<size_t>(sy) * src.pitch;
        uint8_t* drow = dst.pixels + static_cast<size_t>(y) * dst.pitch;
        if (same) {
            // Equal sizes copy whole clipped rows; x0 - ax skips the source pixels clipped off on
            // the left.
            std::memcpy(drow + x0 * 4, srow + (x0 - ax) * 4, static_cast<size_t>(x1 - x0) * 4);
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x - ax) * src.width / aw);
            std::memcpy(drow + x * 4, srow + sx * 4, 4);
        }
    }
}

}  // namespace

bool initScreenFacility() {
    if (displayState.facilityReady) return true;
    displayState.facilityReady = platform::initScreenFacility();
    return displayState.facilityReady;
}

void releaseScreenFacility() {
    if (!displayState.facilityReady) return;
    platform::releaseScreenFacility();
    displayState.facilityReady = false;
}

void setLoaderWindowIcon(const Image* icon) { displayState.icon = icon; }

uintptr_t createLoaderWindow(int clientWidth, int clientHeight, const char* title) {
    // An existing window is returned as it is; the size and title given are then ignored.
    if (displayState.window) return displayState.window;
    displayState.window = platform::createWindow(clientWidth, clientHeight, title, displayState.icon);
    displayState.sizeChangesTaken = false;
    return displayState.window;
}

void destroyLoaderWindow() {
    if (!displayState.window) return;
    platform::destroyWindow();
    displayState.window = 0;
    displayState.sizeChangesTaken = false;
}

bool createScreen(uintptr_t window, const ScreenPlacement& placement) {
    // The old screen goes first, so a failure below leaves no screen open at all.
    destroyScreen();
    if (window == 0 || window != displayState.window || !displayState.facilityReady) return false;
    if (placement.width <= 0 || placement.height <= 0) return false;
    Screen s;
    s.window = window;
    s.area = placement;
    if (placement.followWindowSize) followWindow(s.area);
    // The back buffer has the 32-bit layout of drawing (B, G, R, unused) and
    // is cleared to black by createImage.
    s.backBuffer = createImage(placement.width, placement.height, 32);
    if (!s.backBuffer) return false;
    // A new, visible area needs painting: its first repaint request, served
    // at the next event wait.
    s.needsRepaint = true;
    s.open = true;
    // Window size changes are served only from here on, until the window is destroyed.
    displayState.sizeChangesTaken = true;
    displayState.screen = s;
    return true;
}

void destroyScreen() {
    Screen& s = displayState.screen;
    if (!s.open) return;
    destroyImage(s.backBuffer);
    s = Screen{};
}

void presentScreen() {
    const Screen& s = displayState.screen;
    if (!s.open) return;
    PixelView client;
    if (!platform::clientPixels(&client)) return;
    const ScreenPlacement& a = s.area;
    copyScaled(*s.backBuffer, client, a.x, a.y, a.width, a.height);
    platform::showClientRect(a.x, a.y, a.width, a.height);
}

bool screenAreaNeedsRepaint() { return displayState.screen.open && displayState.screen.needsRepaint; }

void serveScreenRepaint() {
    if (!displayState.screen.open) return;
    displayState.screen.needsRepaint = false;  // acknowledged: the area counts as repainted
    presentScreen();
}

void serveWindowSizeChange() {
    Screen& s = displayState.screen;
    // Before a screen exists, size changes are ignored.
    if (!s.open || !displayState.sizeChangesTaken) return;
    if (s.area.followWindowSize) followWindow(s.area);
    presentScreen();
}

DrawTarget* screenTarget() {
    const Screen& s = displayState.screen;
    if (!s.open) return nullptr;
    // Drawing on this target changes only the back buffer; it shows at the next presentScreen.
    return takeTarget(TargetKind::Screen, viewOf(s.backBuffer), 32);
}

DrawTarget* windowTarget() {
    if (!displayState.window) return nullptr;
    PixelView client;
    if (!platform::clientPixels(&client)) return nullptr;
    return takeTarget(TargetKind::Window, client, client.bytesPerPixel * 8);
}

DrawTarget* imageTarget(Image* image) {
    if (!image || !image->pixels) return nullptr;
    return takeTarget(TargetKind::Image, viewOf(image), image->bitsPerPixel);
}

bool beginSession(DrawTarget* target) {
    if (!target) return false;
    // Only one session at a time; a refused target is given back so its slot is not lost, and the
    // caller must not use it afterwards.
    if (displayState.sessionCurrent || !target->view.pixels) {
        giveBack(target);
        return false;
    }
    displayState.session = DrawingSession{};
    displayState.session.target = target;
    displayState.sessionCurrent = true;
    return true;
}

void endSession() {
    if (!displayState.sessionCurrent) return;
    DrawingSession& s = displayState.session;
    // What was drawn on the window becomes visible now: push the touched rectangle.
    if (s.target->kind == TargetKind::Window && s.dirtyX0 < s.dirtyX1 && s.dirtyY0 < s.dirtyY1)
        platform::showClientRect(s.dirtyX0, s.dirtyY0, s.dirtyX1 - s.dirtyX0, s.dirtyY1 - s.dirtyY0);
    giveBack(s.target);
    s = DrawingSession{};
    displayState.sessionCurrent = false;
}

DrawingSession* currentSession() { return displayState.sessionCurrent ? &displayState.session : nullptr; }

void sessionTouched(int x, int y, int width, int height) {
    if (!displayState.sessionCurrent || width <= 0 || height <= 0) return;
    DrawingSession& s = displayState.session;
    // While the rectangle is empty (x0 >= x1), the first touch sets it; later ones widen it, e.g.
    // (10,10,5,5) then (0,12,4,4) give x 0 to 15 and y 10 to 16. Rectangles are not clipped here.
    if (s.dirtyX0 >= s.dirtyX1) {
        s.dirtyX0 = x;
        s.dirtyY0 = y;
        s.dirtyX1 = x + width;
        s.dirtyY1 = y + height;
        return;
    }
    s.dirtyX0 = std::min(s.dirtyX0, x);
    s.dirtyY0 = std::min(s.dirtyY0, y);
    s.dirtyX1 = std::max(s.dirtyX1, x + width);
    s.dirtyY1 = std::max(s.dirtyY1, y + height);
}
