// The keyboard reader's logic: snapshot, held marks, attachment state and the
// released-keys text. Everything platform-bound is the platform's keyboard
// device.
#include "launcher/keyboard.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "launcher/platform/platform.h"

KeyboardReader keyboardReader;

namespace {

constexpr uint8_t kDownBit = 0x80;
constexpr int kLastVisitedKey = 254;  // 255 is never looked at for releases

bool attached() { return keyboardReader.attachment == KeyboardAttachment::Attached; }

}  // namespace

bool initKeyboard() {
    if (keyboardReader.attachment != KeyboardAttachment::NotCreated) return true;
    if (!platform::createKeyboardDevice()) return false;
    keyboardReader = KeyboardReader{};
    keyboardReader.attachment = KeyboardAttachment::Created;
    return true;
}

bool snapshotKeyboard() {
    if (keyboardReader.attachment == KeyboardAttachment::NotCreated) return false;
    // Attaching needs nothing from the device: the reader counts as attached
    // until a read fails.
    keyboardReader.attachment = KeyboardAttachment::Attached;

    // Read into a scratch buffer so that a failed read leaves the latest good
    // snapshot as it was.
    uint8_t state[kKeyCodes] = {};
    if (!platform::readKeyboardState(state)) {
        keyboardReader.attachment = KeyboardAttachment::Created;
        return false;
    }
    std::memcpy(keyboardReader.snapshot, state, sizeof state);
    return true;
}

namespace {

// The text of these characters. Without memory for a text that long, its
// first characters, as many as a text holds without memory of its own: more
// than one either way, so the text means what it meant (it matches no key
// decision).
std::string keysText(const char* characters, size_t length) noexcept {
    try {
        return std::string(characters, length);
    } catch (const std::bad_alloc&) {
        std::string shorter;
        shorter.assign(characters, std::min(length, shorter.capacity()));
        return shorter;
    }
}

}  // namespace

std::string releasedKeys() noexcept {
    char text[kKeyCodes];
    size_t length = 0;
    if (!attached()) return std::string();

    bool translating = false;  // layout and modifiers are taken at the first release only
    for (int key = 0; key <= kLastVisitedKey; ++key) {
        if (keyboardReader.snapshot[key] & kDownBit) {
            keyboardReader.held[key] = true;
            continue;
        }
        if (!keyboardReader.held[key]) continue;
        keyboardReader.held[key] = false;

        if (!translating) {
            platform::beginKeyTranslation();
            translating = true;
        }
        int character = platform::translateKey(key);
        if (const char forced = keypadOverride(key)) character = static_cast<unsigned char>(forced);
        if (character > 0 && character < 256) text[length++] = static_cast<char>(character);
    }
    return keysText(text, length);
}

bool isKeyDown(int keyCode) {
    if (!attached() || keyCode < 0 || keyCode >= kKeyCodes) return false;
    return (keyboardReader.snapshot[keyCode] & kDownBit) != 0;
}

void releaseKeyboard() {
    if (keyboardReader.attachment == KeyboardAttachment::NotCreated) return;
    platform::releaseKeyboardDevice();
    keyboardReader = KeyboardReader{};
}

void keyboardLayoutChanged() { platform::keyboardLayoutChanged(); }

char keypadOverride(int keyCode) {
    switch (keyCode) {
        case 82: return '0';
        case 79: return '1';
        case 80: return '2';
        case 81: return '3';
        case 75: return '4';
        case 76: return '5';
        case 77: return '6';
        case 71: return '7';
        case 72: return '8';
        case 73: return '9';
        case 181: return '/';  // keypad divide, E0 35
        case 83: return '.';   // keypad decimal point, whatever the layout's separator
        default: return 0;
    }
}
