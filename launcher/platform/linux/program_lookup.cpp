// The program lookup of the Linux children: the launcher's folder, the
// current directory, then PATH; the names each program is tried under.
#include "launcher/platform/linux/program_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/loader.h"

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

const char* programDescription(const char* file) noexcept {
    if (!file) return nullptr;
    if (std::strcmp(file, kPlayerFile) == 0) return "the tune player";
    if (std::strcmp(file, kEmulatorFile) == 0) return "the emulator";
    return nullptr;
}

ProgramCandidates programCandidates(const std::string& file) {
    // The .exe names first, so that a folder laid out for Windows behaves as
    // it always did; then the names the Linux builds install on PATH (the
    // emulator as x64sc, older releases also as x64).
    //
    // The Linux tune player opens a window of its own unless it is told to
    // play on the console; the Windows one is hidden by its starter. The
    // Linux emulator takes -fullscreen without a word and stays in a window:
    // its full-screen option is -VICIIfull.
    if (file == kPlayerFile)
        return {programDescription(kPlayerFile), {{kPlayerFile, {}, {}}, {"vsid", {"-console"}, {}, true}}};
    if (file == kEmulatorFile) {
        const std::vector<std::pair<std::string, std::string>> linuxFullScreen = {{"-fullscreen", "-VICIIfull"}};
        return {programDescription(kEmulatorFile),
                {{kEmulatorFile, {}, {}}, {"x64sc", {}, linuxFullScreen}, {"x64", {}, linuxFullScreen}}};
    }
    return {std::string(), {{file, {}, {}}}};
}

std::vector<std::string> candidateArguments(const CandidateName& candidate,
                                            const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    if (arguments.empty()) return result;
    result.push_back(arguments[0]);
    result.insert(result.end(), candidate.leadingOptions.begin(), candidate.leadingOptions.end());
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        for (const auto& [given, own] : candidate.renamedOptions)
            if (argument == given) argument = own;
        result.push_back(argument);
    }
    return result;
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

// The items joined, the last two by lastJoiner: "a", "a or b", "a, b or c".
static std::string listed(const std::vector<std::string>& items, const char* joiner,
                          const char* lastJoiner) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += (i + 1 == items.size()) ? lastJoiner : joiner;
        text += items[i];
    }
    return text;
}

std::string cannotStartReason(const StartAttempts& attempts, const std::string& launcherPath,
                              const std::string& lookupDirectory) {
    std::vector<std::string> parts = attempts.failures;
    if (!attempts.notFound.empty()) {
        std::vector<std::string> places;
        if (!launcherPath.empty()) places.push_back("beside " + launcherPath);
        places.push_back(lookupDirectory.empty() ? std::string("in the current directory")
                                                 : "in " + lookupDirectory);
        places.push_back("on PATH");
        parts.push_back(listed(attempts.notFound, ", ", ", ") + " not found " + listed(places, ", ", " or "));
    }
    std::string reason = listed(parts, "; ", "; ");
    // One line, whatever the paths hold.
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = '?';
    return reason;
}

std::string cannotStartLine(const std::string& description, const std::string& reason) {
    return "quorbel: cannot start " + description + ": " + reason + "\n";
}

bool startsAgain(const CandidateName& candidate, int32_t ranMs, int starts) {
    return candidate.againWithoutLeadingOptions && !candidate.leadingOptions.empty() && starts == 1 &&
           ranMs >= 0 && ranMs <= kQuickEndMs;
}

// " after 0.41 s (signal 5)" into buffer; snprintf's count.
static int describeEnd(char* buffer, size_t size, const ProgramEnd& end) {
    const int32_t ms = end.ranMs < 0 ? 0 : end.ranMs;
    return std::snprintf(buffer, size, " after %d.%02d s (%s %d)", static_cast<int>(ms / 1000),
                         static_cast<int>(ms % 1000 / 10), end.signalled ? "signal" : "exit code", end.value);
}

size_t endedLine(char* buffer, size_t size, const char* description, const char* path, const ProgramEnd& first,
                 const ProgramEnd* again, int againError, const char* droppedOptions) noexcept {
    if (size < 2) {
        if (size == 1) buffer[0] = '\0';
        return 0;
    }
    // Each piece goes where the one before ended; a piece cut short leaves
    // the buffer full, and the line keeps its final newline.
    size_t used = 0;
    auto add = [&](int written) {
        if (written > 0) used = std::min(size - 1, used + static_cast<size_t>(written));
    };
    add(std::snprintf(buffer, size, "quorbel: %s ended by itself: %s", description, path));
    add(describeEnd(buffer + used, size - used, first));
    if (again) {
        add(std::snprintf(buffer + used, size - used, ", and again"));
        add(describeEnd(buffer + used, size - used, *again));
        add(std::snprintf(buffer + used, size - used, " when started without %s", droppedOptions));
    } else if (againError != 0) {
        add(std::snprintf(buffer + used, size - used, ", and could not be started again without %s (%s)",
                          droppedOptions, std::strerror(againError)));
    }
    // One line, whatever the path holds.
    for (size_t i = 0; i < used; ++i)
        if (buffer[i] == '\n' || buffer[i] == '\r') buffer[i] = '?';
    if (used == size - 1) --used;  // room for the newline
    buffer[used++] = '\n';
    buffer[used] = '\0';
    return used;
}
