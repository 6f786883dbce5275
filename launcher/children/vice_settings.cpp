/*
 * Finds and reads the Linux emulator's own files: the path of the user's settings file from two
 * environment values, which of two keys one section of that file's text sets, and where the legacy
 * hotkey file lies relative to the program. readViceSettings walks the text line by line with
 * string_view slices, so nothing is copied or allocated. A section header switches whether the
 * lines after it count, and only key lines inside the wanted section are looked at.
 */
#include "launcher/children/vice_settings.h"

#include <cctype>

namespace {

bool sameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whitespace is judged by std::isspace, so a trailing '\r' of a CRLF line is removed too.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string viceSettingsFile(const char* xdgConfigHome, const char* home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/vice/vicerc";
    if (home && home[0] != '\0') return std::string(home) + "/.config/vice/vicerc";
    return std::string();
}

ViceSettings readViceSettings(std::string_view text, std::string_view section) noexcept {
    ViceSettings found;
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // With no newline left, the rest of the text is the last line and the loop ends after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A header without ']' leaves inSection false until the next good header; e.g. "[
            // c64sc ]" matches section "C64SC", since the name is trimmed and compared without
            // case.
            inSection = close != std::string_view::npos && sameWithoutCase(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        const std::string_view name = trimmed(line.substr(0, equals));
        // Only the key's presence counts, whatever its value, even an empty one.
        if (sameWithoutCase(name, "HotkeyFile")) found.hotkeyFile = true;
        if (sameWithoutCase(name, "JoyDevice2")) found.joyDevice2 = true;
    }
    return found;
}

std::string legacyHotkeysFile(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    // e.g. /usr/bin/x64sc gives /usr/bin/../share/vice/C64/gtk3-winvice-legacy.vhk, with the ".."
    // kept as text.
    if (slash == std::string::npos) return std::string();
    return programPath.substr(0, slash + 1) + "../share/vice/C64/" + kLegacyHotkeysName;
}
