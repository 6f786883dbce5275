// Shared by the SDL files: the launcher's SDL window, or nullptr while there
// is none (the keyboard reads its focus, the message box takes it as owner).
#pragma once
struct SDL_Window;
SDL_Window* sdlLoaderWindow();
// Window pixels per client-area pixel along each axis: the window shows each
// pixel the logic draws as a block of one colour this wide and high.
int sdlWindowScale();
// The window shows the client area at another scale from now on (its display
// asks for another): the caller sizes the window for it right away, and the
// next drawing makes the shadow for it.
void sdlWindowScaleChanged(int scale);
