#include "launcher/platform/linux/vice_facts_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A settings file is a few kilobytes; of a larger one this much is read.
constexpr size_t kSettingsLimit = 1 << 20;

// O_NONBLOCK: a FIFO in the file's place gives nothing instead of a wait.
std::string readSettingsFile(const std::string& path) {
    std::string text;
    if (path.empty()) return text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return text;
    char buffer[4096];
    while (text.size() < kSettingsLimit) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the end, or a file that cannot be read: what came so far
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// The data folder lies beside the folder of the installed program, not of a
// link to it (/usr/local/bin/x64sc -> /opt/vice/bin/x64sc).
bool legacyHotkeysInstalled(const std::string& programPath) {
    char real[PATH_MAX];
    if (!realpath(programPath.c_str(), real)) return false;
    const std::string hotkeys = legacyHotkeysFile(real);
    return !hotkeys.empty() && access(hotkeys.c_str(), R_OK) == 0;
}

// VICE's Linux builds read host joysticks through the kernel's joystick
// devices, /dev/input/js0 to js7, numbered in the order they open.
bool hostJoystickFound() {
    char device[] = "/dev/input/js0";
    for (char n = '0'; n <= '7'; ++n) {
        device[sizeof device - 2] = n;
        if (access(device, R_OK) == 0) return true;
    }
    return false;
}

}  // namespace

void readViceFacts(CandidateFacts* facts, const char* section) {
    facts->legacyHotkeys = legacyHotkeysInstalled(facts->path);
    facts->hostJoystick = hostJoystickFound();
    facts->settings =
        readViceSettings(readSettingsFile(viceSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))),
                         section);
}
