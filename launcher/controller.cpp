#include "launcher/controller.h"

#include "launcher/keyboard.h"
#include "launcher/platform/platform.h"

namespace {

constexpr uint8_t kDownBit = 0x80;
// Set-1 codes of the keys the buttons stand for. The keypad digits give
// their digit whatever the layout and Num Lock say; the top-row ones do not.
constexpr int kKeypad1 = 79, kKeypad2 = 80;

struct ButtonKey {
    uint32_t buttons;  // platform::ControllerButton bits, any of which presses the key
    int keyCode;
};
constexpr ButtonKey kButtonKeys[] = {
    {platform::PadA | platform::PadStart, kKeypad1},
    {platform::PadX, kKeypad2},
    {platform::PadB, KeyEscape},
};

bool reading = false;     // initControllers succeeded and releaseControllers has not run
uint32_t lastDown = 0;    // the buttons down at the previous read
int lastAttached = 0;     // the pads plugged in at the previous read

}  // namespace

bool initControllers() {
    if (!reading) reading = platform::openControllers();
    return reading;
}

void pressControllerKeys(uint8_t snapshot[256]) {
    if (!reading) return;
    const uint32_t down = platform::readControllerButtons();
    const int attached = platform::attachedControllers();
    for (const ButtonKey& pair : kButtonKeys) {
        if (down & pair.buttons) {
            snapshot[pair.keyCode] |= kDownBit;
        } else if (attached < lastAttached && (lastDown & pair.buttons) && !(snapshot[pair.keyCode] & kDownBit)) {
            // A pad taken away (or out of power) with the button held: the
            // button was not released, so its key reports no release.
            keyboardReader.held[pair.keyCode] = false;
        }
    }
    lastDown = down;
    lastAttached = attached;
}

bool controllerAttached() { return reading && platform::attachedControllers() > 0; }

void controllersChanged() {
    if (reading) platform::controllersChanged();
}

void releaseControllers() {
    if (!reading) return;
    platform::closeControllers();
    reading = false;
    lastDown = 0;
    lastAttached = 0;
}
