// What the children tests share: temporary folders and files, the current
// directory and the environment for one scope, standard error captured,
// whether any child is left, and the tune players written as shell scripts.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary directory, removed with
// everything in it at the end of the scope. path is fully resolved.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorbel-children-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            char resolved[PATH_MAX];
            path = realpath(pattern.c_str(), resolved) ? resolved : pattern;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// The current directory, changed for one scope and put back afterwards.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer)) previous = buffer;
        changed = chdir(dir.c_str()) == 0;
    }
    ~InDirectory() {
        if (!previous.empty() && chdir(previous.c_str()) != 0) std::abort();
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

    bool changed = false;

private:
    std::string previous;
};

// An environment variable, set or unset for one scope and put back afterwards.
class WithEnvironment {
public:
    WithEnvironment(const char* name, const char* value) : name(name) {
        const char* old = getenv(name);
        hadValue = old != nullptr;
        if (old) previous = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~WithEnvironment() {
        if (hadValue) setenv(name, previous.c_str(), 1);
        else unsetenv(name);
    }
    WithEnvironment(const WithEnvironment&) = delete;
    WithEnvironment& operator=(const WithEnvironment&) = delete;

private:
    const char* name;
    bool hadValue = false;
    std::string previous;
};

// Descriptor 2 into a file for one scope: what the launcher tells the user.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::string& path) : path(path) {
        std::fflush(stderr);
        saved = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    ~CapturedStandardError() { restore(); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;
    // Puts the real descriptor 2 back and gives what was written meanwhile.
    std::string text() {
        restore();
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    void restore() {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    std::string path;
    int saved = -1;
};

// True when this process has no child left, ended or running.
inline bool hasNoChildren() {
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A tune player as a bash script that ends by itself as `how` says, each
// start counted in a line of `starts` (when given):
//   at-once           every start ends at once (exit code 5)
//   console-exits     a start with -console ends at once (exit code 5)
//   console-traps     a start with -console ends at once by SIGTRAP, as
//                     vsid does with a settings file of an older release
//   console-late      a start with -console ends 1.4 s after it (exit code 7)
//   console-traps-0.3 a start with -console ends by SIGTRAP 0.3 s after it
// A start that does not end plays: it runs `then` with its arguments
// (an exec line, e.g. of the stand-in), or sleeps 30 s.
inline std::string playerScript(const std::string& how, const std::string& starts, const std::string& then = "") {
    return "#!/bin/bash\n" +
           (starts.empty() ? std::string() : "echo \"$*\" >> '" + starts + "'\n") +
           "case '" + how + "' in\n"
           "  at-once) exit 5 ;;\n"
           "  console-exits) [ \"$1\" = -console ] && exit 5 ;;\n"
           "  console-traps) [ \"$1\" = -console ] && kill -TRAP $$ ;;\n"
           "  console-late) [ \"$1\" = -console ] && { /bin/sleep 1.4; exit 7; } ;;\n"
           "  console-traps-0.3) [ \"$1\" = -console ] && { /bin/sleep 0.3; kill -TRAP $$; } ;;\n"
           "esac\n" +
           (then.empty() ? std::string("exec /bin/sleep 30\n") : then + "\n");
}
