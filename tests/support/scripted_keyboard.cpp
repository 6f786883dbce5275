#include "tests/support/scripted_platform.h"

namespace {
const scripted::Keyboard* installed = nullptr;
}

void scripted::useKeyboard(const Keyboard* keyboard) { installed = keyboard; }

bool platform::createKeyboardDevice() { return installed && installed->createDevice(); }
void platform::releaseKeyboardDevice() {
    if (installed) installed->releaseDevice();
}
bool platform::readKeyboardState(uint8_t state[256]) { return installed && installed->readState(state); }
void platform::beginKeyTranslation() {
    if (installed) installed->beginTranslation();
}
int platform::translateKey(int keyCode) { return installed ? installed->translateKey(keyCode) : 0; }
void platform::keyboardLayoutChanged() {
    if (installed) installed->layoutChanged();
}
