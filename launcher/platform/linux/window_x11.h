// What the two X11 files of the launcher's window share: window_x11.cpp
// (the frame's placement, the map retries, the wait on the connection) owns
// the one SDL event filter through which both see X events;
// hidden_windows_x11.cpp (the hidden program's windows) follows them.
#pragma once
#include <X11/Xlib.h>

struct SDL_Window;

// The X display and window of an SDL window; false where it is not on X11.
bool x11Handles(SDL_Window* window, Display** display, Window* xwindow);
// Has SDL pass every X event it reads to the launcher's filter, which hands
// it to the frame's placement and to followHiddenWindows, and drops it.
void seeX11Events();
// One X event, for the watch on the hidden program's windows; nothing
// before the watch began.
// Allocates nothing that can throw: it runs inside SDL's event filter.
void followHiddenWindows(const XEvent& event) noexcept;
// Begins, ends or moves the watch on the hidden program's windows as
// windowsToWithdraw (side_wait.h) now says; nothing to do when it says the same.
void followWithdrawnProgram(SDL_Window* window) noexcept;
