// Translation of a released key through an XKB keymap: set-1 key code ->
// evdev code -> X key code (evdev + 8) -> the first character that the
// keymap and modifier state give, as one byte (characterByte). The live
// translation for the launcher is native::beginKeyTranslation and the rest
// (launcher/platform/sdl/native.h), over the X server's keymap, fetched when
// a key first goes down and again only after a layout change: a fetch costs
// about 2 ms.
#pragma once

struct xkb_state;

int xkbCharacter(xkb_state* state, int keyCode);  // 0 for no state, no evdev key or no character
