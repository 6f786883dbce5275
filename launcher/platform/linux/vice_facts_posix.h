// What the system tells about a Linux emulator build that its added options
// depend on (launcher/children/vice_dialect.h): whether its data folder holds
// the legacy hotkeys, whether it finds a host joystick to read, and what the
// user's settings file sets in its section.
#pragma once
#include "launcher/children/vice_dialect.h"

// Fills facts->legacyHotkeys from the data folder beside the real file of
// facts->path, facts->hostJoystick from the joystick devices, and facts->settings from the section of the user's settings
// file (one that cannot be read sets nothing). May throw std::bad_alloc.
void readViceFacts(CandidateFacts* facts, const char* section);
