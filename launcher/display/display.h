// The launcher's window, the screen inside it, and drawing sessions.
//
//   initScreenFacility   checks once that screens can be made; true on success
//   releaseScreenFacility  lets go of the window system (end of program)
//   createLoaderWindow   makes the fixed-size window, centred and shown; its handle, or 0
//   createScreen         opens the screen in the window's client area; true when open
//   destroyScreen        closes the screen, if one is open
//   destroyLoaderWindow  destroys the window, if it exists
//   presentScreen        shows the back buffer in the screen's area (only the
//                        repaint and size-change rules call it)
//   screenTarget         a target on the back buffer, or nullptr
//   windowTarget         a target on the window's client area, or nullptr
//   imageTarget          a target on an off-screen image, or nullptr
//   beginSession         makes a session on the target current; false when it cannot
//   endSession           ends the current session; the window shows what it drew
//
// Drawing on the back buffer shows only at the next presentation; drawing on
// the window shows at once and stays until a presentation paints over it.
// Presentations happen only while the event wait serves the window system:
// screenAreaNeedsRepaint / serveScreenRepaint / serveWindowSizeChange.
#pragma once
#include <cstdint>
#include "launcher/display/font.h"
#include "launcher/display/image.h"

// The launcher's window: its client area, which the screen fills, pixels.
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;

enum class TargetKind { Image, Screen, Window };

// What a session draws on. Obtained right before a session and given back
// when it ends (or at once, when it cannot begin).
struct DrawTarget {
    TargetKind kind = TargetKind::Image;
    PixelView view;          // the pixels the session draws on
    int bitsPerPixel = 0;    // the image's depth, the back buffer's, or the display's
    bool inUse = false;      // taken from the pool
};

enum class TextBackground { Opaque, Transparent };

using Colour = uint32_t;  // red + 256 * green + 65536 * blue

// The state of one session; every session begins with these values.
struct DrawingSession {
    DrawTarget* target = nullptr;
    Colour textColour = 0xFFFFFF;       // white
    Colour backgroundColour = 0x000000; // black
    TextBackground textBackground = TextBackground::Opaque;
    const Font* font = nullptr;         // the default font: none here, so text draws nothing
    // Rows and columns touched so far, half-open; empty when x0 >= x1.
    int dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
};

bool initScreenFacility();
void releaseScreenFacility();  // end of program, after the window is gone
uintptr_t createLoaderWindow(int clientWidth, int clientHeight, const char* title);
// How a screen sits in its window's client area.
struct ScreenPlacement {
    int x = 0, y = 0;            // the area's top-left corner in the client area, pixels
    int width = 0, height = 0;   // the area's size, pixels; also the back buffer's size
    bool followWindowSize = false;         // the area follows the client area's size changes...
    int rightMargin = 0, bottomMargin = 0; // ...keeping these margins, pixels
    bool syncToRetrace = false;  // presentations wait for the retrace where the platform can
};
bool createScreen(uintptr_t window, const ScreenPlacement& placement);
void destroyScreen();
void destroyLoaderWindow();
void presentScreen();

DrawTarget* screenTarget();
DrawTarget* windowTarget();
DrawTarget* imageTarget(Image* image);
bool beginSession(DrawTarget* target);
void endSession();

// The current session, or nullptr. Drawing operations act on it.
DrawingSession* currentSession();
// Records that the current session changed a rectangle of its target
// (already clipped to the target).
void sessionTouched(int x, int y, int width, int height);

// The icon that createLoaderWindow gives the window (the caller keeps it alive).
void setLoaderWindowIcon(const Image* icon);

// Served by the event wait: the screen's area needs painting (a new screen,
// or the window system asked), and the window's size changed.
bool screenAreaNeedsRepaint();
void serveScreenRepaint();
void serveWindowSizeChange();

// The display module's record: the window, its screen and the current
// drawing session. One instance for the process; read it, change it only
// through the operations above.
struct Screen {
    bool open = false;
    uintptr_t window = 0;
    ScreenPlacement area;        // where the area is now (followed size changes included)
    Image* backBuffer = nullptr; // the placement's size, 32 bits, kept across presentations
    bool needsRepaint = false;   // a repaint request for the area is pending
};

struct DisplayState {
    bool facilityReady = false;
    uintptr_t window = 0;           // the launcher's window, 0 while there is none
    bool sizeChangesTaken = false;  // a screen has taken over the window's size changes
    const Image* icon = nullptr;
    Screen screen;
    DrawTarget targets[4];          // a target lives for one session; a few cover every use
    DrawingSession session;
    bool sessionCurrent = false;
};

extern DisplayState displayState;
