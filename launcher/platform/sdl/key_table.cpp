// The one key table: every key the launcher knows, by its set-1 key code,
// with Linux's evdev code and SDL's scan code(s) for it.
#include "launcher/platform/sdl/key_table.h"

namespace {

struct KeyRow {
    uint8_t keyCode;  // set-1, E0-extended keys + 128
    uint16_t evdev;   // Linux input event code (X key code - 8); 0 for none
    SDL_Scancode sdl;
    SDL_Scancode sdlAlso = SDL_SCANCODE_UNKNOWN;  // a second SDL code for the same position
};

// Set-1 codes 1..83 and 86..88 are the evdev codes themselves. Where SDL
// has two codes for one key position, both are listed: the key left of
// Return is backslash on US boards and # on ISO ones, mute and the home page
// key come under two names. Wake-up has no SDL code.
constexpr KeyRow kKeys[] = {
    {0x01,   1, SDL_SCANCODE_ESCAPE},
    {0x02,   2, SDL_SCANCODE_1},
    {0x03,   3, SDL_SCANCODE_2},
    {0x04,   4, SDL_SCANCODE_3},
    {0x05,   5, SDL_SCANCODE_4},
    {0x06,   6, SDL_SCANCODE_5},
    {0x07,   7, SDL_SCANCODE_6},
    {0x08,   8, SDL_SCANCODE_7},
    {0x09,   9, SDL_SCANCODE_8},
    {0x0A,  10, SDL_SCANCODE_9},
    {0x0B,  11, SDL_SCANCODE_0},
    {0x0C,  12, SDL_SCANCODE_MINUS},
    {0x0D,  13, SDL_SCANCODE_EQUALS},
    {0x0E,  14, SDL_SCANCODE_BACKSPACE},
    {0x0F,  15, SDL_SCANCODE_TAB},
    {0x10,  16, SDL_SCANCODE_Q},
    {0x11,  17, SDL_SCANCODE_W},
    {0x12,  18, SDL_SCANCODE_E},
    {0x13,  19, SDL_SCANCODE_R},
    {0x14,  20, SDL_SCANCODE_T},
    {0x15,  21, SDL_SCANCODE_Y},
    {0x16,  22, SDL_SCANCODE_U},
    {0x17,  23, SDL_SCANCODE_I},
    {0x18,  24, SDL_SCANCODE_O},
    {0x19,  25, SDL_SCANCODE_P},
    {0x1A,  26, SDL_SCANCODE_LEFTBRACKET},
    {0x1B,  27, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C,  28, SDL_SCANCODE_RETURN},
    {0x1D,  29, SDL_SCANCODE_LCTRL},
    {0x1E,  30, SDL_SCANCODE_A},
    {0x1F,  31, SDL_SCANCODE_S},
    {0x20,  32, SDL_SCANCODE_D},
    {0x21,  33, SDL_SCANCODE_F},
    {0x22,  34, SDL_SCANCODE_G},
    {0x23,  35, SDL_SCANCODE_H},
    {0x24,  36, SDL_SCANCODE_J},
    {0x25,  37, SDL_SCANCODE_K},
    {0x26,  38, SDL_SCANCODE_L},
    {0x27,  39, SDL_SCANCODE_SEMICOLON},
    {0x28,  40, SDL_SCANCODE_APOSTROPHE},
    {0x29,  41, SDL_SCANCODE_GRAVE},
    {0x2A,  42, SDL_SCANCODE_LSHIFT},
    {0x2B,  43, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
    {0x2C,  44, SDL_SCANCODE_Z},
    {0x2D,  45, SDL_SCANCODE_X},
    {0x2E,  46, SDL_SCANCODE_C},
    {0x2F,  47, SDL_SCANCODE_V},
    {0x30,  48, SDL_SCANCODE_B},
    {0x31,  49, SDL_SCANCODE_N},
    {0x32,  50, SDL_SCANCODE_M},
    {0x33,  51, SDL_SCANCODE_COMMA},
    {0x34,  52, SDL_SCANCODE_PERIOD},
    {0x35,  53, SDL_SCANCODE_SLASH},
    {0x36,  54, SDL_SCANCODE_RSHIFT},
    {0x37,  55, SDL_SCANCODE_KP_MULTIPLY},
    {0x38,  56, SDL_SCANCODE_LALT},
    {0x39,  57, SDL_SCANCODE_SPACE},
    {0x3A,  58, SDL_SCANCODE_CAPSLOCK},
    {0x3B,  59, SDL_SCANCODE_F1},
    {0x3C,  60, SDL_SCANCODE_F2},
    {0x3D,  61, SDL_SCANCODE_F3},
    {0x3E,  62, SDL_SCANCODE_F4},
    {0x3F,  63, SDL_SCANCODE_F5},
    {0x40,  64, SDL_SCANCODE_F6},
    {0x41,  65, SDL_SCANCODE_F7},
    {0x42,  66, SDL_SCANCODE_F8},
    {0x43,  67, SDL_SCANCODE_F9},
    {0x44,  68, SDL_SCANCODE_F10},
    {0x45,  69, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46,  70, SDL_SCANCODE_SCROLLLOCK},
    {0x47,  71, SDL_SCANCODE_KP_7},
    {0x48,  72, SDL_SCANCODE_KP_8},
    {0x49,  73, SDL_SCANCODE_KP_9},
    {0x4A,  74, SDL_SCANCODE_KP_MINUS},
    {0x4B,  75, SDL_SCANCODE_KP_4},
    {0x4C,  76, SDL_SCANCODE_KP_5},
    {0x4D,  77, SDL_SCANCODE_KP_6},
    {0x4E,  78, SDL_SCANCODE_KP_PLUS},
    {0x4F,  79, SDL_SCANCODE_KP_1},
    {0x50,  80, SDL_SCANCODE_KP_2},
    {0x51,  81, SDL_SCANCODE_KP_3},
    {0x52,  82, SDL_SCANCODE_KP_0},
    {0x53,  83, SDL_SCANCODE_KP_PERIOD},
    {0x56,  86, SDL_SCANCODE_NONUSBACKSLASH},
    {0x57,  87, SDL_SCANCODE_F11},
    {0x58,  88, SDL_SCANCODE_F12},
    {0x64, 183, SDL_SCANCODE_F13},                                // KEY_F13
    {0x65, 184, SDL_SCANCODE_F14},                                // KEY_F14
    {0x66, 185, SDL_SCANCODE_F15},                                // KEY_F15
    {0x67, 186, SDL_SCANCODE_F16},                                // KEY_F16
    {0x68, 187, SDL_SCANCODE_F17},                                // KEY_F17
    {0x69, 188, SDL_SCANCODE_F18},                                // KEY_F18
    {0x6A, 189, SDL_SCANCODE_F19},                                // KEY_F19
    {0x6B, 190, SDL_SCANCODE_F20},                                // KEY_F20
    {0x6C, 191, SDL_SCANCODE_F21},                                // KEY_F21
    {0x6D, 192, SDL_SCANCODE_F22},                                // KEY_F22
    {0x6E, 193, SDL_SCANCODE_F23},                                // KEY_F23
    {0x70,  93, SDL_SCANCODE_INTERNATIONAL2},                     // KEY_KATAKANAHIRAGANA
    {0x73,  89, SDL_SCANCODE_INTERNATIONAL1},                     // KEY_RO
    {0x76, 194, SDL_SCANCODE_F24},                                // KEY_F24
    {0x79,  92, SDL_SCANCODE_INTERNATIONAL4},                     // KEY_HENKAN
    {0x7B,  94, SDL_SCANCODE_INTERNATIONAL5},                     // KEY_MUHENKAN
    {0x7D, 124, SDL_SCANCODE_INTERNATIONAL3},                     // KEY_YEN
    {0x8D, 117, SDL_SCANCODE_KP_EQUALS},                          // KEY_KPEQUAL
    {0x90, 165, SDL_SCANCODE_AUDIOPREV},                          // KEY_PREVIOUSSONG
    {0x99, 163, SDL_SCANCODE_AUDIONEXT},                          // KEY_NEXTSONG
    {0x9C,  96, SDL_SCANCODE_KP_ENTER},                           // KEY_KPENTER
    {0x9D,  97, SDL_SCANCODE_RCTRL},                              // KEY_RIGHTCTRL
    {0xA0, 113, SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIOMUTE},       // KEY_MUTE
    {0xA1, 140, SDL_SCANCODE_CALCULATOR},                         // KEY_CALC
    {0xA2, 164, SDL_SCANCODE_AUDIOPLAY},                          // KEY_PLAYPAUSE
    {0xA4, 166, SDL_SCANCODE_AUDIOSTOP},                          // KEY_STOPCD
    {0xAE, 114, SDL_SCANCODE_VOLUMEDOWN},                         // KEY_VOLUMEDOWN
    {0xB0, 115, SDL_SCANCODE_VOLUMEUP},                           // KEY_VOLUMEUP
    {0xB2, 172, SDL_SCANCODE_AC_HOME, SDL_SCANCODE_WWW},          // KEY_HOMEPAGE
    {0xB3, 121, SDL_SCANCODE_KP_COMMA},                           // KEY_KPCOMMA
    {0xB5,  98, SDL_SCANCODE_KP_DIVIDE},                          // KEY_KPSLASH
    {0xB7,  99, SDL_SCANCODE_PRINTSCREEN},                        // KEY_SYSRQ
    {0xB8, 100, SDL_SCANCODE_RALT},                               // KEY_RIGHTALT
    {0xC5, 119, SDL_SCANCODE_PAUSE},                              // KEY_PAUSE
    {0xC7, 102, SDL_SCANCODE_HOME},                               // KEY_HOME
    {0xC8, 103, SDL_SCANCODE_UP},                                 // KEY_UP
    {0xC9, 104, SDL_SCANCODE_PAGEUP},                             // KEY_PAGEUP
    {0xCB, 105, SDL_SCANCODE_LEFT},                               // KEY_LEFT
    {0xCD, 106, SDL_SCANCODE_RIGHT},                              // KEY_RIGHT
    {0xCF, 107, SDL_SCANCODE_END},                                // KEY_END
    {0xD0, 108, SDL_SCANCODE_DOWN},                               // KEY_DOWN
    {0xD1, 109, SDL_SCANCODE_PAGEDOWN},                           // KEY_PAGEDOWN
    {0xD2, 110, SDL_SCANCODE_INSERT},                             // KEY_INSERT
    {0xD3, 111, SDL_SCANCODE_DELETE},                             // KEY_DELETE
    {0xDB, 125, SDL_SCANCODE_LGUI},                               // KEY_LEFTMETA
    {0xDC, 126, SDL_SCANCODE_RGUI},                               // KEY_RIGHTMETA
    {0xDD, 127, SDL_SCANCODE_APPLICATION},                        // KEY_COMPOSE
    {0xDE, 116, SDL_SCANCODE_POWER},                              // KEY_POWER
    {0xDF, 142, SDL_SCANCODE_SLEEP},                              // KEY_SLEEP
    {0xE3, 143, SDL_SCANCODE_UNKNOWN},                            // KEY_WAKEUP
    {0xE5, 217, SDL_SCANCODE_AC_SEARCH},                          // KEY_SEARCH
    {0xE6, 156, SDL_SCANCODE_AC_BOOKMARKS},                       // KEY_BOOKMARKS
    {0xE7, 173, SDL_SCANCODE_AC_REFRESH},                         // KEY_REFRESH
    {0xE8, 128, SDL_SCANCODE_AC_STOP},                            // KEY_STOP
    {0xE9, 159, SDL_SCANCODE_AC_FORWARD},                         // KEY_FORWARD
    {0xEA, 158, SDL_SCANCODE_AC_BACK},                            // KEY_BACK
    {0xEB, 157, SDL_SCANCODE_COMPUTER},                           // KEY_COMPUTER
    {0xEC, 155, SDL_SCANCODE_MAIL},                               // KEY_MAIL
    {0xED, 226, SDL_SCANCODE_MEDIASELECT},                        // KEY_MEDIA
    {0xF1, 123, SDL_SCANCODE_LANG2},                              // KEY_HANJA
    {0xF2, 122, SDL_SCANCODE_LANG1},                              // KEY_HANGEUL
};

}  // namespace

void readSetOneState(const Uint8* sdlKeys, int sdlCount, uint8_t state[256]) {
    auto down = [&](SDL_Scancode code) { return code != SDL_SCANCODE_UNKNOWN && code < sdlCount && sdlKeys[code]; };
    for (int i = 0; i < 256; ++i) state[i] = 0;
    for (const KeyRow& row : kKeys)
        if (down(row.sdl) || down(row.sdlAlso)) state[row.keyCode] = kKeyDownBit;
}

int evdevKeyCode(int keyCode) {
    for (const KeyRow& row : kKeys)
        if (row.keyCode == keyCode) return row.evdev;
    return 0;
}
