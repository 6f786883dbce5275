// The message box under SDL: its own box (on X11, or zenity, which SDL tries).
//
// The box's line also goes to standard error whenever no box can have been
// seen: when SDL says it could not show one, and whenever SDL's video was
// not running at the call (the start-up error: no display, or one that
// cannot be opened). SDL then hands the box to whatever it finds, zenity
// among them, and reports success whatever that helper could show: zenity
// without a display says only "cannot open display" and the text is lost.
#include <SDL.h>

#include "launcher/message.h"
#include "launcher/platform/error_line.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

void showMessage(const char* caption, const char* text) {
    SDL_Window* owner = sdlLoaderWindow();
    if (owner && SDL_GetKeyboardFocus() != owner) owner = nullptr;
    const bool videoRuns = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    native::messageBoxShowing(true);
    // Flags 0: no icon.
    const int result = SDL_ShowSimpleMessageBox(0, caption, text, owner);
    native::messageBoxShowing(false);
    if (result == 0 && videoRuns) return;
    writeErrorLine({caption, ": ", text, "\n"});
}
