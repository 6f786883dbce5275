// The scale an X11 desktop asks of its programs: GDK_SCALE, or Xft.dpi in
// the root window's resources (GNOME, Cinnamon and KDE publish their scale
// there as 96 dpi per step), and the screen the scaled window must fit.
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "launcher/platform/linux/display_scale.h"
#include "launcher/platform/sdl/native.h"

// The resources are the copy of RESOURCE_MANAGER that Xlib took when SDL
// opened the display, so reading them costs no round trip to the server.
int native::displayScale(SDL_Window* window) {
    const char* resources = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        resources = XResourceManagerString(info.info.x11.display);
    return desktopScale(std::getenv("GDK_SCALE"), resources, resources ? std::strlen(resources) : 0);
}

// The scale is fitted to the primary display's full bounds, on which the
// window is also centred.
void native::fittingArea(SDL_Window*, int* width, int* height) {
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &bounds);
    *width = bounds.w;
    *height = bounds.h;
}
