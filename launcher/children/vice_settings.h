// What the Linux emulator's own files say about the options the launcher adds
// for it (launcher/children/vice_dialect.h): where the user's settings file
// lies and what one section of it sets, and where the emulator's data folder
// keeps the hotkeys of VICE's older Windows releases.
//
//   viceSettingsFile   where VICE keeps its settings: $XDG_CONFIG_HOME/vice/vicerc
//                      when that is an absolute path, else $HOME/.config/vice/vicerc;
//                      empty when neither is known
//   readViceSettings   which of HotkeyFile and JoyDevice2 a section of the
//                      file's text sets (names and sections compared without
//                      case; '#' and ';' begin comments; no allocation)
//   legacyHotkeysFile  ../share/vice/C64/gtk3-winvice-legacy.vhk next to the
//                      folder of the program's real file; empty for a path
//                      without a folder
#pragma once
#include <string>
#include <string_view>

// The hotkey file VICE looks up by this name in its own data folder.
inline constexpr char kLegacyHotkeysName[] = "gtk3-winvice-legacy.vhk";

struct ViceSettings {
    bool hotkeyFile = false;  // the section names a HotkeyFile of the user's
    bool joyDevice2 = false;  // the section names a JoyDevice2 of the user's
};

std::string viceSettingsFile(const char* xdgConfigHome, const char* home);
ViceSettings readViceSettings(std::string_view text, std::string_view section) noexcept;
// programPath: the emulator's program file with every link resolved.
std::string legacyHotkeysFile(const std::string& programPath);
