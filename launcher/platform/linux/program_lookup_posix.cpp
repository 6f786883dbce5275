// The program lookup of the Linux children: the launcher's folder, the
// current directory, then PATH.
#include "launcher/platform/linux/program_lookup_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>


static bool isExecutableFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    // getcwd names a deleted directory "(unreachable)..." on old kernels
    // instead of failing: only an absolute path is one.
    return getcwd(buffer, sizeof buffer) && buffer[0] == '/' ? std::string(buffer) : std::string();
}

std::string ownProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// The directory part of the launcher's own program file, without the final
// slash; empty when the kernel does not tell.
static std::string ownDirectory() {
    std::string path = ownProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// dir + "/" + name, with an empty dir standing for the current directory,
// so that the result never depends on a later change of directory.
static std::string joinPath(const std::string& dir, const std::string& name) {
    std::string base = dir.empty() ? currentDirectory() : dir;
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

std::string findProgramIn(const std::string& name, const std::vector<std::string>& directories) {
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) {
        std::string path = name[0] == '/' ? name : joinPath("", name);
        return isExecutableFile(path) ? path : std::string();
    }
    for (const std::string& dir : directories) {
        std::string path = joinPath(dir, name);
        if (isExecutableFile(path)) return path;
    }
    return std::string();
}

std::vector<std::string> programSearchDirectories() {
    std::vector<std::string> dirs;
    std::string own = ownDirectory();
    if (!own.empty()) dirs.push_back(own);
    dirs.push_back(std::string());  // the current directory
    std::vector<std::string> path = pathDirectories();
    dirs.insert(dirs.end(), path.begin(), path.end());
    return dirs;
}

std::vector<std::string> pathDirectories() {
    std::vector<std::string> dirs;
    // Without PATH, use the system's own default, as the exec family and the
    // shell do; it stands where Windows searches its system directories.
    std::string path;
    if (const char* env = getenv("PATH")) {
        path = env;
    } else {
        char buffer[256];
        size_t n = confstr(_CS_PATH, buffer, sizeof buffer);
        path = (n > 0 && n <= sizeof buffer) ? std::string(buffer) : std::string("/bin:/usr/bin");
    }
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        dirs.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return dirs;
}

std::string findProgram(const std::string& name) {
    return findProgramIn(name, programSearchDirectories());
}

bool isWindowsProgram(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char header[2] = {};
    ssize_t got;
    do {
        got = read(fd, header, sizeof header);
    } while (got < 0 && errno == EINTR);
    close(fd);
    return got == 2 && header[0] == 'M' && header[1] == 'Z';
}
