// The keys by position: SDL's scan codes and Linux's evdev codes for each
// set-1 key code (E0-extended keys + 128: Escape 1, top-row 1 is 2, keypad 1
// is 79, keypad divide 181).
//
//   readSetOneState  SDL's key state array renumbered to set-1 codes,
//                    kKeyDownBit for a key down, 0 for every other code
//   evdevKeyCode     the key's evdev code, 0 for a key code with none
#pragma once
#include <SDL_scancode.h>
#include <SDL_stdinc.h>

#include <cstdint>

constexpr uint8_t kKeyDownBit = 0x80;

void readSetOneState(const Uint8* sdlKeys, int sdlCount, uint8_t state[256]);
int evdevKeyCode(int keyCode);
