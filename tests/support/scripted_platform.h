// Scripted doubles of the platform's window messages, keyboard device, game
// controllers and clock (scripted_*.cpp). Each forwards the platform's calls
// to the script a test installs, so one test program can script them in
// several ways.
#pragma once
#include <cstdint>

#include "launcher/platform/platform.h"

namespace scripted {

// The window messages: next() as platform::nextWindowMessage. nullptr (the
// start) means no message ever arrives.
using NextMessage = bool (*)(int32_t timeoutMs, platform::WindowMessage* out);
void useMessages(NextMessage next);

// The keyboard device. Every entry must be set. nullptr (the start): a
// device that cannot be created.
struct Keyboard {
    bool (*createDevice)();
    void (*releaseDevice)();
    bool (*readState)(uint8_t state[256]);
    void (*beginTranslation)();
    int (*translateKey)(int keyCode);
    void (*layoutChanged)();
};
void useKeyboard(const Keyboard* keyboard);

// The game controllers: the buttons down on the plugged pads, and what the
// logic asked. nullptr (the start): no controller service.
struct Controllers {
    bool service = true;  // openControllers succeeds
    int attached = 0;     // pads plugged in; with none, no button is down
    uint32_t down = 0;    // platform::ControllerButton bits held on the pads
    int reads = 0;        // readControllerButtons calls
    int changes = 0;      // controllersChanged calls
    int closes = 0;       // closeControllers calls
};
void useControllers(Controllers* controllers);

// The clock's sources. Installing one makes the clock read its counts per
// millisecond again. nullptr (the start): no counter, ticks stay 0.
struct Clock {
    uint64_t (*counter)();
    uint64_t (*frequency)();
    uint32_t (*ticks)();
};
void useClock(const Clock* clock);

}  // namespace scripted
