// The game's files on Linux: a file is looked for by opening it for reading
// (never reading from it), the launcher's own folder is that of
// /proc/self/exe, and it is entered with chdir. Paths are built in fixed
// buffers: nothing here allocates.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "launcher/platform/platform.h"

namespace {

platform::GameFile openable(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Something by that name that cannot be opened counts as there:
        // only a name that leads nowhere is missing.
        struct stat st;
        if (stat(path, &st) != 0) return platform::GameFile::Missing;
        return S_ISREG(st.st_mode) ? platform::GameFile::Unreadable : platform::GameFile::Missing;
    }
    struct stat st;
    const bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return file ? platform::GameFile::Readable : platform::GameFile::Missing;
}

// The folder of the launcher's program file, without the final slash ("/"
// for the root); false when the kernel does not tell or it does not fit.
bool launcherFolder(char* out, size_t size) {
    const ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1 || out[0] != '/') return false;
    out[n] = '\0';
    char* slash = std::strrchr(out, '/');
    slash[slash == out ? 1 : 0] = '\0';
    return true;
}

}  // namespace

platform::GameFile platform::gameFileHere(const char* name) { return openable(name); }

platform::GameFile platform::gameFileBesideLauncher(const char* name) {
    char folder[PATH_MAX];
    if (!launcherFolder(folder, sizeof folder)) return GameFile::Missing;
    char path[PATH_MAX + NAME_MAX + 2];
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder[1] ? folder : "", name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return GameFile::Missing;
    return openable(path);
}

bool platform::enterLauncherFolder() {
    char folder[PATH_MAX];
    return launcherFolder(folder, sizeof folder) && chdir(folder) == 0;
}

bool platform::currentDirectoryName(char* out, size_t size) {
    // getcwd names a deleted directory "(unreachable)..." on old kernels
    // instead of failing: only an absolute path is one.
    return size > 0 && getcwd(out, size) && out[0] == '/';
}
