// The platform's window system, in memory: see fake_window.h.
#include "launcher/platform/platform.h"
#include "tests/support/fake_window.h"

fake::Window& fake::window() {
    static Window w;
    return w;
}

bool platform::initScreenFacility() { return fake::window().facilityWorks; }

void platform::releaseScreenFacility() {}

uintptr_t platform::createWindow(int clientWidth, int clientHeight, const char*, const Image*) {
    fake::Window& f = fake::window();
    if (!f.windowWorks) return 0;
    f.clientWidth = clientWidth;
    f.clientHeight = clientHeight;
    f.pixels.assign(static_cast<size_t>(clientWidth) * clientHeight * 4, 0xF0);  // the face colour
    f.exists = true;
    ++f.created;
    return 0x5A17;
}

void platform::destroyWindow() { fake::window().exists = false; }

bool platform::clientPixels(PixelView* out) {
    fake::Window& f = fake::window();
    if (!f.exists) return false;
    *out = {f.pixels.data(), f.clientWidth, f.clientHeight, f.clientWidth * 4, 4};
    return true;
}

void platform::showClientRect(int x, int y, int width, int height) {
    fake::Window& f = fake::window();
    if (f.recordPushes) f.pushes.push_back({x, y, width, height});
}

void platform::clientSize(int* width, int* height) {
    *width = fake::window().clientWidth;
    *height = fake::window().clientHeight;
}
