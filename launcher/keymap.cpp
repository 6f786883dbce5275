// Characters of keys as the launcher's texts hold them, and the plain US
// layout that stands in where the system cannot translate.
#include "launcher/keymap.h"

namespace {

constexpr char kOutsideLatin1 = '?';  // the byte for a character above U+00FF

// The fallback US layout by set-1 key code: unshifted and shifted character,
// 0 for none. It types what xkbcommon's "us" keymap types (Shift+Tab is
// ISO_Left_Tab there, which has no character).
struct UsRow {
    uint8_t keyCode;
    char plain, shifted;
};
constexpr UsRow kUsRows[] = {
    {0x01, 0x1B, 0x1B}, {0x02, '1', '!'},   {0x03, '2', '@'},   {0x04, '3', '#'},
    {0x05, '4', '$'},   {0x06, '5', '%'},   {0x07, '6', '^'},   {0x08, '7', '&'},
    {0x09, '8', '*'},   {0x0A, '9', '('},   {0x0B, '0', ')'},   {0x0C, '-', '_'},
    {0x0D, '=', '+'},   {0x0E, 0x08, 0x08}, {0x0F, 0x09, 0},    {0x10, 'q', 'Q'},
    {0x11, 'w', 'W'},   {0x12, 'e', 'E'},   {0x13, 'r', 'R'},   {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},   {0x16, 'u', 'U'},   {0x17, 'i', 'I'},   {0x18, 'o', 'O'},
    {0x19, 'p', 'P'},   {0x1A, '[', '{'},   {0x1B, ']', '}'},   {0x1C, 0x0D, 0x0D},
    {0x1E, 'a', 'A'},   {0x1F, 's', 'S'},   {0x20, 'd', 'D'},   {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},   {0x23, 'h', 'H'},   {0x24, 'j', 'J'},   {0x25, 'k', 'K'},
    {0x26, 'l', 'L'},   {0x27, ';', ':'},   {0x28, '\'', '"'},  {0x29, '`', '~'},
    {0x2B, '\\', '|'},  {0x2C, 'z', 'Z'},   {0x2D, 'x', 'X'},   {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},   {0x30, 'b', 'B'},   {0x31, 'n', 'N'},   {0x32, 'm', 'M'},
    {0x33, ',', '<'},   {0x34, '.', '>'},   {0x35, '/', '?'},   {0x37, '*', '*'},
    {0x39, ' ', ' '},   {0x4A, '-', '-'},   {0x4E, '+', '+'},   {0x56, '<', '>'},
    {0x8D, '=', '='},   {0xB3, '.', '.'},   {0x9C, 0x0D, 0x0D}, {0xD3, 0x7F, 0x7F},
    // The keypad digits, decimal point and divide: Num Lock on.
    {0x47, '7', '7'},   {0x48, '8', '8'},   {0x49, '9', '9'},   {0x4B, '4', '4'},
    {0x4C, '5', '5'},   {0x4D, '6', '6'},   {0x4F, '1', '1'},   {0x50, '2', '2'},
    {0x51, '3', '3'},   {0x52, '0', '0'},   {0x53, '.', '.'},   {0xB5, '/', '/'},
};

}  // namespace

int characterByte(uint32_t codePoint) {
    if (codePoint == 0) return 0;
    return codePoint <= 0xFF ? static_cast<int>(codePoint) : kOutsideLatin1;
}

int firstCharacterByte(const char* utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned lead = s[0];
    if (lead < 0x80) return characterByte(lead);
    // Only two-byte sequences can stay within Latin-1; a broken sequence
    // still stands for one typed character.
    if ((lead & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80)
        return characterByte(((lead & 0x1Fu) << 6) | (s[1] & 0x3Fu));
    return kOutsideLatin1;
}

int usLayoutCharacter(int keyCode, bool shift, bool capsLock) {
    for (const UsRow& row : kUsRows) {
        if (row.keyCode != keyCode) continue;
        const bool letter = row.plain >= 'a' && row.plain <= 'z';
        const bool upper = letter ? shift != capsLock : shift;
        return static_cast<unsigned char>(upper ? row.shifted : row.plain);
    }
    return 0;
}

