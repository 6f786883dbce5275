// The keyboard device under SDL: its key state by position, renumbered to
// set-1 key codes, and characters from the system's layout (or the US
// layout with SDL's modifiers where the system cannot translate).
#include <SDL.h>

#include "launcher/keymap.h"
#include "launcher/platform/platform.h"
#include "launcher/platform/sdl/key_table.h"
#include "launcher/platform/sdl/native.h"
#include "launcher/platform/sdl/sdl_window.h"

namespace {

// How the current releasedKeys call translates: through the system, or the
// US table with the modifiers SDL saw.
struct Translation {
    bool native = false;
    bool shift = false;
    bool capsLock = false;
};
Translation translation;

}  // namespace

// SDL fills its key array from events, so it exists once video is up; the
// start-up check has brought video up before the keyboard is tried.
bool platform::createKeyboardDevice() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // Keys are read by position, never as text. With SDL's text input off, a
    // key goes straight into the key state instead of through an input method
    // first (which costs a round trip to it and may keep the key), and no
    // text events join the window's messages.
    SDL_StopTextInput();
    return true;
}

void platform::releaseKeyboardDevice() {
    native::releaseKeyTranslation();
    translation = Translation{};
}

bool platform::readKeyboardState(uint8_t state[256]) {
    SDL_Window* window = sdlLoaderWindow();
    if (!window || SDL_GetKeyboardFocus() != window) return false;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    readSetOneState(keys, count, state);
    // A release always follows a press: fetching the layout when a key goes
    // down keeps that cost off the release that starts the game, and off the
    // start-up before the title.
    for (int key = 0; key < 256; ++key)
        if (state[key] & kKeyDownBit) {
            native::prepareKeyTranslation();
            break;
        }
    return true;
}

void platform::beginKeyTranslation() {
    translation = Translation{};
    translation.native = native::beginKeyTranslation();
    if (!translation.native) {
        const SDL_Keymod mods = SDL_GetModState();
        translation.shift = (mods & KMOD_SHIFT) != 0;
        translation.capsLock = (mods & KMOD_CAPS) != 0;
    }
}

int platform::translateKey(int keyCode) {
    if (translation.native) return native::translateKey(keyCode);
    return usLayoutCharacter(keyCode, translation.shift, translation.capsLock);
}

void platform::keyboardLayoutChanged() { native::keyboardLayoutChanged(); }
