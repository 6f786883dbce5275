// Translating a released key on Windows: the key's scan code through the
// launcher's thread's keyboard layout and its own view of the modifier keys
// (GetKeyboardState, updated as the thread handles its messages).
#include <windows.h>

#include "launcher/keymap.h"
#include "launcher/platform/sdl/native.h"

namespace {

// Taken by beginKeyTranslation, used by every translateKey of that call.
struct Translation {
    BYTE keys[256] = {};  // by virtual key, bit 7 down, bit 0 toggled
    HKL layout = nullptr;
};
Translation translation;

// ToUnicodeEx flag: leave the keyboard state of the thread (dead keys
// pending) as it was.
constexpr UINT kKeepKeyboardState = 4;

}  // namespace

void native::prepareKeyTranslation() {}

bool native::beginKeyTranslation() {
    translation = Translation{};
    translation.layout = GetKeyboardLayout(0);
    return GetKeyboardState(translation.keys) != 0;
}

int native::translateKey(int keyCode) {
    if (keyCode <= 0 || keyCode > 255) return 0;
    // Set-1 key codes are the scan codes themselves, E0-extended ones + 128.
    const UINT scan = keyCode >= 128 ? (0xE000u | static_cast<UINT>(keyCode - 128)) : static_cast<UINT>(keyCode);
    const UINT virtualKey = MapVirtualKeyExW(scan, MAPVK_VSC_TO_VK_EX, translation.layout);
    if (virtualKey == 0) return 0;
    // The key as if it were down, so that the layout gives its character.
    BYTE keys[256];
    CopyMemory(keys, translation.keys, sizeof keys);
    keys[virtualKey] |= 0x80;
    WCHAR text[8];
    const int length = ToUnicodeEx(virtualKey, scan, keys, text, 8, kKeepKeyboardState, translation.layout);
    if (length <= 0) return 0;  // nothing, or a dead key
    // A character outside the basic plane (a surrogate pair) stands as one
    // character above U+00FF.
    return characterByte(static_cast<uint32_t>(text[0]));
}

void native::keyboardLayoutChanged() {}

void native::releaseKeyTranslation() { translation = Translation{}; }
