// What the launcher's logic asks of the system underneath: the window, its
// messages, the keyboard device, the game controllers, the game's files and
// the clock. Every platform implements these in its own folder, chosen by
// CMake per target system:
//
//   launcher/platform/sdl/      what SDL does on every system (window, surface,
//                               events, key state, game controllers, clock,
//                               message box)
//   launcher/platform/linux/    X11 and xkbcommon beside SDL, POSIX processes
//   launcher/platform/windows/  Win32 beside SDL, Win32 processes
//
// The tests link doubles from tests/support/ instead. Two product operations
// are the platform's as a whole and keep their own headers: showMessage
// (launcher/message.h) and startProgram / stopProgram
// (launcher/children/children.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/display/image.h"

namespace platform {

// ---- the window system, under launcher/display/display.cpp -----------------

bool initScreenFacility();     // true when screens can be made on this display
void releaseScreenFacility();  // undoes initScreenFacility (end of program)
// The fixed-size window with its outer frame centred on the primary display,
// shown; its handle, or 0 when it cannot be made.
uintptr_t createWindow(int clientWidth, int clientHeight, const char* title, const Image* icon);
void destroyWindow();
// The client area as bytes blue, green, red, unused, drawn on directly;
// false while there is nothing to draw on.
bool clientPixels(PixelView* out);
void showClientRect(int x, int y, int width, int height);  // makes what was drawn there visible now
void clientSize(int* width, int* height);                  // 0 x 0 without a window

// ---- window messages, under launcher/events.cpp -----------------------------

enum class WindowMessage {
    Repaint,             // the window system asks for the screen's area to be painted
    SizeChanged,         // the client area's size changed
    CloseRequest,        // close box, Alt+F4, window menu, or the application quit request
    KeymapChanged,       // the user's keyboard layout changed
    ControllersChanged,  // a game controller was plugged in or taken away
    Other,               // anything else: dispatched, nothing to do
};

// Takes one pending message; with none pending and timeoutMs > 0, waits up to
// timeoutMs for one. False when nothing arrived.
bool nextWindowMessage(int32_t timeoutMs, WindowMessage* out);

// ---- the keyboard device, under launcher/keyboard.cpp -----------------------

bool createKeyboardDevice();   // false when no keyboard can be read
void releaseKeyboardDevice();
// All 256 set-1 key codes, 0x80 = down; false while the launcher's window
// lacks the keyboard focus.
bool readKeyboardState(uint8_t state[256]);
void beginKeyTranslation();            // takes layout and modifier state, once per releasedKeys call
int translateKey(int keyCode);         // the key's first character (1..255), or 0 for none
void keyboardLayoutChanged();          // the next beginKeyTranslation reads the layout again

// ---- game controllers, under launcher/controller.cpp ------------------------

// The buttons the launcher reads, by their place on a standard pad (A the
// lower face button, B the right one, X the left one).
enum ControllerButton : uint32_t { PadA = 1, PadB = 2, PadX = 4, PadStart = 8 };

// Starts the controller service; pads already plugged in are announced as
// changes. False when there is none (nothing else changes then). Adds no
// wake-ups of its own while no pad is plugged in.
bool openControllers();
void closeControllers();  // closes every pad and stops the service (end of program)
// Brings the open pads' state up to date (opening and closing pads first
// after a controllersChanged) and returns the ControllerButton bits that
// are down on any of them.
uint32_t readControllerButtons();
int attachedControllers();  // pads plugged in and usable now
void controllersChanged();  // the next readControllerButtons looks at the plugged pads again

// ---- the game's files, under launcher/loader.cpp ----------------------------
//
// The children find the tune and the cartridge by their bare names in the
// launcher's current directory. These look for such a file (never reading
// it) and move the launcher into its own folder; none of them allocates.

enum class GameFile {
    Readable,    // a regular file that can be opened for reading
    Missing,     // no such file (or something other than a file by that name)
    Unreadable,  // a file that cannot be opened for reading
};
GameFile gameFileHere(const char* name);            // in the current directory
GameFile gameFileBesideLauncher(const char* name);  // in the folder of the launcher's program file
// Makes the folder of the launcher's program file the current directory;
// false when it is unknown or cannot be entered (nothing changed then).
bool enterLauncherFolder();
// The current directory's full name, zero-terminated in out (UTF-8 on
// Windows); false when it is unknown (deleted) or longer than size - 1.
bool currentDirectoryName(char* out, size_t size);

// ---- the clock, under launcher/title/clock.cpp ------------------------------

uint64_t counter();           // the high-resolution counter's value
uint64_t counterFrequency();  // its counts per second; 0 when there is no such counter
uint32_t tickCount();         // milliseconds since the system started

}  // namespace platform
