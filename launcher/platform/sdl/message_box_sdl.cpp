// The message box under SDL: its own box (on X11, or zenity, which SDL tries).
#include <SDL.h>

#include <cstdio>

#include "launcher/message.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

void showMessage(const char* caption, const char* text) {
    SDL_Window* owner = sdlLoaderWindow();
    if (owner && SDL_GetKeyboardFocus() != owner) owner = nullptr;
    native::messageBoxShowing(true);
    // Flags 0: no icon.
    const int result = SDL_ShowSimpleMessageBox(0, caption, text, owner);
    native::messageBoxShowing(false);
    if (result == 0) return;
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}
