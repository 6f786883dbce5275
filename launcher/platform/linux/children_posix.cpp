// Starting and stopping the children on Linux: the candidate loop.
//
// Each program is tried under its candidate names (vice_dialect.h), each
// looked up where findProgram looks; the first that starts is the
// child, with the name it was found under as its argv[0] and the arguments
// in that build's own words. A candidate that is a Windows program the
// kernel will not run (ENOEXEC on an "MZ" file) is started as
// "wine <its full path> <arguments>", wine found on PATH. When no candidate
// starts, the result says why, and the tune player and the emulator say so
// in one line on standard error too.
//
// The processes themselves are process_posix.h's; the kept hidden program's
// end and second start are player_watch_posix.h's.
#include "launcher/children/children.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "launcher/children/start_lines.h"
#include "launcher/children/vice_dialect.h"
#include "launcher/platform/error_line.h"
#include "launcher/platform/linux/player_watch_posix.h"
#include "launcher/platform/linux/process_posix.h"
#include "launcher/platform/linux/program_lookup_posix.h"
#include "launcher/platform/linux/side_wait.h"
#include "launcher/platform/linux/vice_facts_posix.h"

namespace {

// "quorbel: cannot start <description>: out of memory", made without memory.
void tellNoMemory(const char* file) noexcept {
    const char* description = programDescription(file);
    if (description) writeErrorLine({"quorbel: cannot start ", description, ": out of memory\n"});
}

// The candidate that started, and where.
struct Started {
    pid_t pid = -1;
    const CandidateName* candidate = nullptr;
    std::string path;          // its program file
    bool throughWine = false;  // a Windows program, run by wine
};

// Tries one candidate found at facts.path: directly, or through wine when it
// is a Windows program the kernel will not run. Adds why it failed to attempts.
Started tryCandidate(const CandidateName& candidate, CandidateFacts facts, const std::vector<std::string>& args,
                     const char* directory, bool hidden, bool bound, StartAttempts& attempts) {
    std::vector<std::string> own = candidateArguments(candidate, args, facts);
    own[0] = candidate.name;
    std::string path = std::move(facts.path);
    int error = 0;
    pid_t pid = startFile(path, own, directory, hidden, bound, &error);
    if (pid >= 0) return {pid, &candidate, std::move(path), false};
    if (error != ENOEXEC || !isWindowsProgram(path)) {
        attempts.failures.push_back(path + " would not start (" + std::strerror(error) + ")");
        return {};
    }
    // wine is looked up on PATH only, not beside the launcher or in the
    // current directory as the candidates are. Debian's wine script execs
    // Wine's loader, which becomes the Windows program: the process started
    // here is the one that runs it, bound to the launcher and stopped as any other.
    std::string wine = findProgramIn("wine", pathDirectories());
    if (wine.empty()) {
        attempts.failures.push_back(path + " is a Windows program and wine is not on PATH");
        return {};
    }
    std::vector<std::string> wineArgs = {"wine", path};
    wineArgs.insert(wineArgs.end(), own.begin() + 1, own.end());
    pid = startFile(wine, wineArgs, directory, hidden, bound, &error);
    if (pid >= 0) return {pid, &candidate, std::move(path), true};
    attempts.failures.push_back(path + " is a Windows program and " + wine + " would not start (" +
                                std::strerror(error) + ")");
    return {};
}

// startProgram, which may run out of memory for its names, paths, arguments
// and texts (std::bad_alloc). Once a process runs, nothing here allocates
// but watchPlayer, which takes its own failures.
StartResult startAllocating(const char* file, const char* parameters, const char* workingDirectory,
                            uint32_t options) {
    std::vector<std::string> args = splitCommandLine(buildCommandLine(file, parameters));
    // Program files are looked up relative to the launcher, never to the
    // child's working directory.
    const char* directory = (workingDirectory && workingDirectory[0] != '\0') ? workingDirectory : nullptr;
    const bool hidden = (options & Hidden) != 0;
    // A kept program is one the launcher means to stop: it must never outlive
    // the launcher. Any other program is left to run on by itself.
    const bool bound = (options & KeepHandle) != 0;

    const ProgramCandidates candidates = programCandidates(args[0]);
    StartAttempts attempts;
    Started started;
    const std::vector<std::string> directories = programSearchDirectories();
    for (const CandidateName& candidate : candidates.names) {
        std::string path = findProgramIn(candidate.name, directories);
        if (path.empty()) {
            attempts.notFound.push_back(candidate.name);
            continue;
        }
        CandidateFacts facts{std::move(path)};
        if (candidate.settingsSection) {
            readViceFacts(&facts, candidate.settingsSection);
            facts.controllerAttached = (options & GameController) != 0;
        }
        started = tryCandidate(candidate, std::move(facts), args, directory, hidden, bound, attempts);
        if (started.pid >= 0) break;  // from here on nothing may allocate: the process runs
    }
    // Windows would now try the desktop shell's default action for the file.
    // Linux has no desktop shell to fall back on: a failed start is final.
    if (started.pid < 0) {
        StartResult failed;
        try {
            failed.failure = cannotStartReason(attempts, ownProgramPath(), currentDirectory());
            if (!candidates.description.empty()) {
                const std::string line = cannotStartLine(candidates.description, failed.failure);
                writeErrorLine(line.data(), line.size());
            }
        } catch (const std::bad_alloc&) {
            failed.failure.clear();  // the box says less: that the game could not be started
            tellNoMemory(file);
        }
        return failed;
    }
    // A hidden program that may open windows all the same (a Windows program
    // run through Wine shows them, since wine cannot pass on a show state)
    // has them withdrawn by the window system for as long as it runs.
    const bool windowsShown = started.throughWine || showsWindows(*started.candidate);
    if (!bound) {  // nothing of the process is held, so nothing to close
        if (hidden && windowsShown) setWindowsToWithdraw(started.pid);
        return {true, nullptr, {}};
    }
    ChildProgram* program = new (std::nothrow) ChildProgram{};
    if (!program) {  // a bound child nobody can stop would play on: end it now
        kill(started.pid, SIGKILL);
        waitForChild(started.pid);
        tellNoMemory(file);
        return {};
    }
    program->process = openPidfd(started.pid);
    program->processId = started.pid;
    program->options = options;
    if (hidden)
        watchPlayer(program, *started.candidate, programDescription(file), started.path, args, directory,
                    windowsShown);
    return {true, program, {}};
}

}  // namespace

// Without memory to look for the program, nothing is started: the result
// says so with an empty reason, and stderr in a line made without memory.
StartResult startProgram(const char* file, const char* parameters, const char* workingDirectory,
                         uint32_t options) {
    try {
        return startAllocating(file, parameters, workingDirectory, options);
    } catch (const std::bad_alloc&) {
        tellNoMemory(file);
        return {};
    }
}

StartResult startProgram(const char* file, const char* parameters) {
    return startProgram(file, parameters, "", 0);
}

int stopProgram(ChildProgram* program) {
    if (!program) return 0;
    stopWatching(program);  // its end is the launcher's doing
    if (program->processId == windowsToWithdraw()) setWindowsToWithdraw(0);
#ifdef SYS_pidfd_send_signal
    if (program->process >= 0) {
        if (syscall(SYS_pidfd_send_signal, program->process, SIGKILL, nullptr, 0) == 0) return 0;
        // ESRCH: ended and reaped. The process id may belong to another
        // process by now, so it must not be tried.
        if (errno == ESRCH) return 0;
        if (errno != ENOSYS) return -1;
    }
#endif
    // kill(0) and kill(-1) would hit the launcher's group or every process:
    // a record without a real process id stops nothing.
    if (program->processId <= 0) return 0;
    return (kill(program->processId, SIGKILL) == 0 || errno == ESRCH) ? 0 : -1;
}
