// What the SDL files leave to the system beside SDL: launcher/platform/linux/
// (X11, xkbcommon) or launcher/platform/windows/ (Win32) implements it.
#pragma once
struct SDL_Window;

namespace native {

// ---- the window ------------------------------------------------------------

// The SDL video driver to insist on ("x11", "windows").
const char* videoDriver();
// Runs before SDL's video starts: handlers that must be in place first,
// settings for the start itself.
void beforeVideoInit();
// Runs right after SDL's video has started, or failed to.
void afterVideoInit();
// The hidden window's frame (title bar with menu and close box, fixed
// border, only moving and closing offered) and the colour the window system
// shows before the first picture.
void decorateWindow(SDL_Window* window);
// The frame the window system will put around the still hidden window, in
// pixels; all 0 where there is none or it cannot be known in time.
void frameExtents(SDL_Window* window, int* left, int* right, int* top, int* bottom);
// The whole-number scale the desktop asks programs to be shown at (1 or
// more, read from the window's display), before the window is fitted to the
// screen; 1 where the system enlarges such a window by itself.
int displayScale(SDL_Window* window);
// The size of the part of the window's display that the window with its
// frame must fit in at a scale: the whole screen where a window may cover
// all of it, the work area where the system keeps its task bar clear.
void fittingArea(SDL_Window* window, int* width, int* height);
// Puts the outer frame's top-left corner at (x, y) on the screen.
void moveFrame(SDL_Window* window, int x, int y);
// Asks for the hidden window to be shown and waits until it is, before
// SDL_ShowWindow (which then has nothing left to wait for). Nothing to do
// where SDL_ShowWindow cannot wait for a request that was lost.
void mapWindow(SDL_Window* window);
// Where the outer frame's top-left corner goes for an outer size on the
// screen: the launcher's centring rule.
using FramePlacement = void (*)(int outerWidth, int outerHeight, int* x, int* y);
// Called before the window is shown when frameExtents told no frame. Should
// a window manager announce a frame for the window later (one that was still
// starting, or too busy to answer in time), the frame is put once where
// `place` says for the new outer size. Nothing to do where the frame is
// always known before the window is shown.
void placeFrameWhenKnown(SDL_Window* window, FramePlacement place);

// Withdraws every top-level window that the hidden program started before
// the window (the tune player) maps, from now on and for as long as it runs,
// and any it already shows. Nothing to do where the program's starter hides
// it, or where no hidden program runs.
void watchHiddenProgramWindows(SDL_Window* window);

// ---- waiting for window messages ------------------------------------------

enum class SystemWait {
    Arrived,   // the window system has something for SDL's pump (or a signal came)
    Quiet,     // nothing arrived within the time
    SdlWaits,  // no such wait here (or no window yet): SDL_WaitEventTimeout serves
};
// Waits up to timeoutMs for the window's connection to the window system to
// have anything for SDL to read, without reading it.
SystemWait awaitWindowSystem(SDL_Window* window, int timeoutMs);

// ---- the message box ------------------------------------------------------

// True right before a message box is shown, false once it has been
// dismissed. The box belongs to the launcher: where the system draws it in a
// process of its own (SDL forks one for its X11 box), that process must end
// when the launcher's process ends, however that ends. Nothing to do where
// the box is shown inside the launcher's own process.
void messageBoxShowing(bool showing);

// ---- translating a released key through the user's layout ----------------

// Fetches the layout ahead of the first translation, so that the release that
// starts the game does not pay for it.
void prepareKeyTranslation();
// Takes the live layout and modifiers for this releasedKeys call; false when
// the system cannot translate (SDL's own modifiers and the US layout serve then).
bool beginKeyTranslation();
int translateKey(int keyCode);  // the key's first character (1..255), or 0
void keyboardLayoutChanged();   // the next beginKeyTranslation fetches the layout again
void releaseKeyTranslation();   // end of program

}  // namespace native
