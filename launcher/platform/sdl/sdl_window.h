// Shared by the SDL files: the launcher's SDL window, or nullptr while there
// is none (the keyboard reads its focus, the message box takes it as owner).
#pragma once
struct SDL_Window;
SDL_Window* sdlLoaderWindow();
