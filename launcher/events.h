// The event wait: the launcher's own queue of window events first, then one
// window-system message, dispatched.
//
//   waitForEvent      the oldest queued window event's code; else takes one
//                     message (waiting up to timeoutMs for it), dispatches it
//                     and returns a non-zero code; 0 when nothing arrived
//   clearWindowEvents drops every queued window event (the window is gone)
//
// Dispatching serves the screen's repaints and the window's size changes, and
// turns every request to close the window into one queued CloseRequested.
#pragma once
#include <cstdint>

enum EventCode : int32_t {
    NothingArrived = 0,
    MessageDispatched = 1,   // a window-system message was handled
    WindowSizeChanged = 5,   // queued after the screen has followed a size change
    // The user asked to close the launcher's window (close box, Alt+F4, the
    // window menu, a quit request). 13116 is the fixed value by which the
    // event wait reports the window system's close request; no other event
    // ever takes it.
    CloseRequested = 13116,
};

int32_t waitForEvent(int32_t timeoutMs);
void clearWindowEvents();
