// Characters of keys as the launcher's texts hold them.
//
// Texts are byte strings, so a character becomes one byte: code points 1..255
// (ASCII and Latin-1) are that byte, anything above 255 becomes '?'. Such a
// key still adds one byte, so Shift and a key that types, say, a Cyrillic
// letter can never leave "1" or "2" behind. Control characters (Escape 0x1B,
// Return 0x0D, BackSpace 0x08, Tab 0x09, Delete 0x7F) are kept, as the PC's
// own layouts type them too; a key typing nothing (modifier, function key,
// cursor key, dead key) gives 0.
#pragma once
#include <cstdint>

int characterByte(uint32_t codePoint);     // 0 for none, else 1..255 as above
int firstCharacterByte(const char* utf8);  // characterByte of the text's first code point

// Where the system cannot translate: the plain US layout by set-1 key code,
// Shift and Caps Lock only (Caps Lock shifts the letters alone).
int usLayoutCharacter(int keyCode, bool shift, bool capsLock);
