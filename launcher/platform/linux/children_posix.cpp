// Process creation and forced termination on Linux: posix_spawn for a
// program that runs on by itself, vfork + PR_SET_PDEATHSIG for one bound to
// the launcher's life, pidfds to hold kept processes.
//
// Each program is tried under its candidate names (programCandidates: the
// tune player as vsid.exe, then vsid; the emulator as x64.exe, then x64sc,
// then x64), each looked up where findProgram looks; the first that starts
// is the child, with the name it was found under as its argv[0] and the
// arguments in that build's own words (candidateArguments). A candidate that
// is a Windows program the kernel will not run (ENOEXEC on an "MZ" file) is
// started as "wine <its full path> <arguments>", wine found on PATH. When no
// candidate starts, the result says why, and the tune player and the
// emulator say so in one line on standard error too.
//
// The kept hidden program (the tune player) is watched through its pidfd,
// which the window system's wait polls beside its own connection: should it
// end by itself right after its first start under a name that has another
// way (startsAgain: vsid on the console), it is started once more that way,
// in the same ChildProgram; an end that is not answered so is told in one
// line on standard error.
#include "launcher/children/children.h"
#include "launcher/platform/linux/hidden_program.h"
#include "launcher/platform/linux/program_lookup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

extern char** environ;

namespace {

// The running hidden program whose windows are to be withdrawn; 0 for none.
pid_t hiddenProgram = 0;

// Whether the launcher was started with a standard error stream. If not,
// descriptor 2 may by now be something the launcher opened itself (its X
// connection), which a message must not be written into. Taken before main.
const bool standardErrorGiven = fcntl(2, F_GETFD) != -1;

// Everything a start needs, prepared before any process is created: after a
// vfork only system calls may run, so no allocation happens there.
struct Launch {
    std::string path;                // absolute path of the program file
    std::vector<std::string> args;   // argv as split from the command line
    std::vector<char*> argv;         // pointers into args, nullptr-terminated
    const char* workingDirectory;    // nullptr: stay in the launcher's current directory
    bool hidden;                     // streams on /dev/null
};

// Fills launch in place (argv points into its own args).
void prepareLaunch(Launch& launch, const std::string& path, const std::vector<std::string>& args,
                   const char* workingDirectory, bool hidden) {
    launch.path = path;
    launch.args = args;
    launch.workingDirectory = workingDirectory;
    launch.hidden = hidden;
    launch.argv.clear();
    for (std::string& arg : launch.args) launch.argv.push_back(arg.data());
    launch.argv.push_back(nullptr);
}

// The kept hidden program whose end is watched, with everything its second
// start needs made ready at its first, so that nothing is allocated then.
struct EndWatch {
    ChildProgram* program = nullptr;  // the caller's record, updated by a second start
    int pidfd = -1;                   // the watched process's pidfd (the record's); -1: nothing is watched
    pid_t pid = 0;
    int64_t startedMs = 0;            // the latest start, on the monotonic clock
    int starts = 0;
    CandidateName candidate;          // the name it was started under
    std::string description;          // "the tune player"
    std::string path;                 // the program file of its first start
    std::string droppedOptions;       // the options the second start goes without, as one text
    std::string workingDirectory;
    bool hasWorkingDirectory = false;
    Launch again;                     // the second start; prepared only when startsAgain can say yes
    bool againPrepared = false;
    ProgramEnd firstEnd;
};
EndWatch endWatch;

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A descriptor at 3 or above, close-on-exec, in place of fd; -1 on failure
// (fd is closed either way). A launcher started with a standard stream
// closed would otherwise get 0, 1 or 2 here, which the child overwrites.
int moveAbove2(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// close_range(2) through its system call: glibc wraps it only from 2.34 on,
// and the release binary is built against glibc 2.31. Kernels before 5.9
// answer ENOSYS, and before 5.11 EINVAL to CLOSE_RANGE_CLOEXEC. Async-signal-safe.
int closeRange(unsigned first, unsigned last, unsigned flags) {
    return static_cast<int>(syscall(__NR_close_range, first, last, flags));
}
constexpr unsigned closeRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC

// How far a loop over descriptors must go where close_range is missing: the
// soft limit on open files, at most 65536.
int descriptorLimit() {
    int limit = 65536;
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < static_cast<rlim_t>(limit))
        limit = static_cast<int>(files.rlim_cur);
    return limit;
}

// Marks every descriptor from 3 up close-on-exec, so that a program that
// posix_spawn starts gets none of them (glibc has a file action that closes a
// range only from 2.34 on). The launcher hands no descriptor to a child, so
// its own lose nothing by the mark; its one thread opens none in between.
void closeOnExecFrom3() {
    if (closeRange(3, ~0U, closeRangeCloexec) == 0) return;
    const int limit = descriptorLimit();
    for (int fd = 3; fd < limit; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void waitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs the program on its own: a new session (no controlling terminal, out
// of the launcher's process group, so neither the terminal's hang-up nor a
// kill of the launcher's group reaches it), default signal dispositions and
// an empty signal mask, descriptors beyond 0, 1, 2 closed. -1 when glibc
// reports that the child could not get as far as running the program (it
// reaps such a child itself), with the reason in *error.
pid_t spawnOnItsOwn(Launch& launch, int* error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if ((*error = posix_spawn_file_actions_init(&actions)) != 0) return -1;
    if ((*error = posix_spawnattr_init(&attributes)) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int result = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF);
    if (result == 0) result = posix_spawnattr_setsigmask(&attributes, &none);
    if (result == 0) result = posix_spawnattr_setsigdefault(&attributes, &all);
    if (result == 0 && launch.workingDirectory)
        result = posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory);
    if (result == 0 && launch.hidden) {
        result = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
        if (result == 0) result = posix_spawn_file_actions_adddup2(&actions, 0, 1);
        if (result == 0) result = posix_spawn_file_actions_adddup2(&actions, 0, 2);
    }

    pid_t pid = -1;
    if (result == 0) {
        closeOnExecFrom3();
        result = posix_spawn(&pid, launch.path.c_str(), &actions, &attributes, launch.argv.data(), environ);
    }
    if (result != 0) pid = -1;
    *error = result;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Closes every descriptor from 3 up except keep (which is 3 or above).
// Async-signal-safe. fallbackLimit bounds the loop for kernels without
// close_range.
void closeDescriptorsExcept(int keep, int fallbackLimit) {
    bool done = (keep == 3 || closeRange(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
                closeRange(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0;
    if (done) return;
    for (int fd = 3; fd < fallbackLimit; ++fd)
        if (fd != keep) close(fd);
}

// In the child, which runs in the launcher's memory until its exec: system
// calls only, no allocation. Reports errno through the report pipe and
// exits when any step fails.
[[noreturn]] void runBoundChild(const Launch& launch, pid_t launcher, int nullFd, int report,
                                int fallbackLimit) {
    // Killed by the kernel the moment the launcher ends, however it ends (the
    // signal follows the thread that forked; the launcher has only the one).
    // The launcher may already have been killed between vfork and prctl:
    // then this process has a new parent, nobody reads the report, and the program
    // must not run at all.
    int error = prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 ? 0 : errno;
    if (getppid() != launcher) _exit(127);
    setsid();

    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);  // fails harmlessly for SIGKILL etc.

    if (!error && launch.workingDirectory && chdir(launch.workingDirectory) != 0) error = errno;
    if (!error && nullFd >= 0 &&
        (dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 || dup2(nullFd, 2) < 0))
        error = errno;
    if (!error) {
        closeDescriptorsExcept(report, fallbackLimit);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(launch.path.c_str(), launch.argv.data(), environ);
        error = errno;
    }
    ssize_t written;
    do {
        written = write(report, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
    _exit(127);
}

// The child borrows the launcher's memory and the launcher waits until the
// child's exec: nothing is copied, and the launcher takes no copy-on-write
// faults afterwards, as it would after fork while it opens its window.
pid_t vforkBoundChild(const Launch& launch, pid_t launcher, int nullFd, int report, int fallbackLimit) {
    const pid_t pid = vfork();
    if (pid == 0) runBoundChild(launch, launcher, nullFd, report, fallbackLimit);
    return pid;
}

// Runs the program bound to the launcher's life (posix_spawn cannot set the
// parent-death signal in the child, so this vforks). Otherwise the child is
// set up as spawnOnItsOwn sets it up. -1 when the child failed before the
// program ran (reaped here), with the reason in *error.
pid_t forkBound(Launch& launch, int* error) {
    *error = 0;
    int nullFd = -1;
    if (launch.hidden) {
        nullFd = moveAbove2(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (nullFd < 0) {
            *error = errno;
            return -1;
        }
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = errno;
        if (nullFd >= 0) close(nullFd);
        return -1;
    }
    int readEnd = moveAbove2(pipeFds[0]);
    int writeEnd = moveAbove2(pipeFds[1]);
    if (readEnd < 0 || writeEnd < 0) {
        *error = errno;
        if (readEnd >= 0) close(readEnd);
        if (writeEnd >= 0) close(writeEnd);
        if (nullFd >= 0) close(nullFd);
        return -1;
    }

    int fallbackLimit = descriptorLimit();
    pid_t launcher = getpid();

    // No handler of the launcher may run in the child before its dispositions
    // are reset, so every signal stays blocked across the vfork.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous);
    pid_t pid = vforkBoundChild(launch, launcher, nullFd, writeEnd, fallbackLimit);
    int forkError = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    close(writeEnd);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        *error = forkError;
        close(readEnd);
        return -1;
    }
    int reported = 0;
    ssize_t got;
    do {
        got = read(readEnd, &reported, sizeof reported);
    } while (got < 0 && errno == EINTR);
    int readError = errno;
    close(readEnd);
    if (got != 0) {
        // An errno from the child: it did not run the program and is exiting.
        // (A failed read leaves its state unknown; the kill makes sure it
        // does not run on unheld.)
        *error = got == static_cast<ssize_t>(sizeof reported) ? reported : (got < 0 ? readError : EIO);
        kill(pid, SIGKILL);
        waitForChild(pid);
        return -1;
    }
    return pid;  // end of file: the exec closed the report pipe
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);  // close-on-exec by itself
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

// Starts one program file with these arguments: bound to the launcher's
// life or on its own. -1 with the reason in *error when it did not start.
pid_t startFile(const std::string& path, const std::vector<std::string>& args,
                const char* workingDirectory, bool hidden, bool bound, int* error) {
    Launch launch;
    prepareLaunch(launch, path, args, workingDirectory, hidden);
    return bound ? forkBound(launch, error) : spawnOnItsOwn(launch, error);
}

// Writes the whole line to standard error, if the launcher was given one. A
// reader that went away must not end the launcher: SIGPIPE is held back for
// the write and a signal the write raised is taken back out.
void tellUser(const char* line, size_t length) {
    if (!standardErrorGiven) return;
    sigset_t pipeSignal, pending, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    size_t done = 0;
    bool brokenPipe = false;
    while (done < length) {
        ssize_t n = write(2, line + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            brokenPipe = n < 0 && errno == EPIPE;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (brokenPipe && !alreadyPending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void tellUser(const std::string& line) { tellUser(line.data(), line.size()); }

// The watched program's end, taken from the kernel (which also reaps it);
// false while it has not ended.
bool takeEnd(pid_t pid, ProgramEnd* end) {
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // Reaped elsewhere, or never this launcher's child: ended, how unknown.
        if (errno != ECHILD) return false;
        end->signalled = false;
        end->value = -1;
        return true;
    }
    if (info.si_pid == 0) return false;
    end->signalled = info.si_code != CLD_EXITED;
    end->value = info.si_status;
    return true;
}

// Copies into endWatch what its line and a second start need; the second
// start's launch only when the name has one (startsAgain). May run out of memory.
void prepareSecondStart(const CandidateName& candidate, const std::string& description, const std::string& path,
                        const std::vector<std::string>& arguments, const char* workingDirectory);

// Watches the kept hidden program just started. Without memory for what the
// second start needs, the end is watched all the same, and the player is not
// started again.
void watchEnd(ChildProgram* program, const CandidateName& candidate, const std::string& description,
              const std::string& path, const std::vector<std::string>& arguments,
              const char* workingDirectory) noexcept {
    endWatch.pidfd = -1;
    endWatch.againPrepared = false;
    if (program->process < 0) return;  // no pidfd: nothing to poll
    try {
        prepareSecondStart(candidate, description, path, arguments, workingDirectory);
    } catch (const std::bad_alloc&) {
        endWatch.againPrepared = false;
    }
    endWatch.program = program;
    endWatch.pid = static_cast<pid_t>(program->processId);
    endWatch.pidfd = static_cast<int>(program->process);
    endWatch.startedMs = monotonicMs();
    endWatch.starts = 1;
}

void prepareSecondStart(const CandidateName& candidate, const std::string& description, const std::string& path,
                        const std::vector<std::string>& arguments, const char* workingDirectory) {
    endWatch.candidate = candidate;
    endWatch.description = description.empty() ? std::string("the hidden program") : description;
    endWatch.path = path;
    endWatch.droppedOptions.clear();
    for (const std::string& option : candidate.leadingOptions)
        endWatch.droppedOptions += (endWatch.droppedOptions.empty() ? "" : " ") + option;
    endWatch.hasWorkingDirectory = workingDirectory != nullptr;
    endWatch.workingDirectory = workingDirectory ? workingDirectory : "";
    if (startsAgain(candidate, 0, 1)) {
        CandidateName second = candidate;
        second.leadingOptions.clear();
        std::vector<std::string> own = candidateArguments(second, arguments);
        own[0] = candidate.name;
        prepareLaunch(endWatch.again, path, own,
                      endWatch.hasWorkingDirectory ? endWatch.workingDirectory.c_str() : nullptr, true);
        endWatch.againPrepared = true;
    }
}

void tellEnd(const ProgramEnd* again, int againError) {
    char line[1024];
    const size_t length = endedLine(line, sizeof line, endWatch.description.c_str(), endWatch.path.c_str(),
                                    endWatch.firstEnd, again, againError, endWatch.droppedOptions.c_str());
    tellUser(line, length);
}

}  // namespace

int hiddenProgramEndDescriptor() { return endWatch.pidfd; }

void hiddenProgramEnded() {
    if (endWatch.pidfd < 0) return;
    ProgramEnd end;
    // A pidfd is readable once its process has ended, so this holds at once;
    // should it not, the watch ends all the same rather than wake the wait
    // again and again.
    const bool ended = takeEnd(endWatch.pid, &end);
    endWatch.pidfd = -1;
    if (!ended) return;
    const int64_t ran = monotonicMs() - endWatch.startedMs;
    end.ranMs = static_cast<int32_t>(std::min<int64_t>(ran, INT32_MAX));
    // Reaped: its process id may be anyone's from now on.
    if (hiddenProgram == endWatch.pid) hiddenProgram = 0;
    ChildProgram* program = endWatch.program;
    if (endWatch.starts > 1) {
        tellEnd(&end, 0);
        return;
    }
    endWatch.firstEnd = end;
    if (!endWatch.againPrepared || !startsAgain(endWatch.candidate, end.ranMs, endWatch.starts)) {
        tellEnd(nullptr, 0);
        return;
    }
    // Every window the second start maps is withdrawn by the window
    // system's watch, which follows hiddenProgram.
    int error = 0;
    const pid_t pid = forkBound(endWatch.again, &error);
    if (pid < 0) {
        tellEnd(nullptr, error);
        return;
    }
    hiddenProgram = pid;
    const int pidfd = openPidfd(pid);
    close(static_cast<int>(program->process));
    program->process = pidfd;
    program->processId = pid;
    endWatch.starts = 2;
    endWatch.startedMs = monotonicMs();
    endWatch.pid = pid;
    endWatch.pidfd = pidfd;  // -1 without a pidfd: its end goes unwatched
}

pid_t hiddenProgramProcess() { return hiddenProgram; }

namespace {

// "quorbel: cannot start <description>: out of memory", made without memory.
void tellNoMemory(const char* file) noexcept {
    const char* description = programDescription(file);
    if (!description) return;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "quorbel: cannot start %s: out of memory\n", description);
    if (length > 0) tellUser(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// startProgram, which may run out of memory for its names, paths, arguments
// and texts (std::bad_alloc). Once a process runs, nothing here allocates
// but watchEnd, which takes its own failures.
StartResult startAllocating(const char* file, const char* parameters, const char* workingDirectory,
                            uint32_t options) {
    std::vector<std::string> args = splitCommandLine(buildCommandLine(file, parameters));
    // Program files are looked up relative to the launcher, never to the
    // child's working directory.
    const char* directory = (workingDirectory && workingDirectory[0] != '\0') ? workingDirectory : nullptr;
    bool hidden = (options & Hidden) != 0;
    // A kept program is one the launcher means to stop: it must never outlive
    // the launcher. Any other program is left to run on by itself.
    bool bound = (options & KeepHandle) != 0;

    ProgramCandidates candidates = programCandidates(args[0]);
    StartAttempts attempts;
    pid_t pid = -1;
    const CandidateName* started = nullptr;  // the candidate that started, directly or through wine
    std::string startedPath;
    const std::vector<std::string> directories = programSearchDirectories();
    for (const CandidateName& candidate : candidates.names) {
        std::string path = findProgramIn(candidate.name, directories);
        if (path.empty()) {
            attempts.notFound.push_back(candidate.name);
            continue;
        }
        std::vector<std::string> own = candidateArguments(candidate, args);
        own[0] = candidate.name;
        int error = 0;
        pid = startFile(path, own, directory, hidden, bound, &error);
        if (pid >= 0) {
            // From here on nothing may allocate: the process runs.
            started = &candidate;
            startedPath = std::move(path);
            break;
        }
        if (error != ENOEXEC || !isWindowsProgram(path)) {
            attempts.failures.push_back(path + " would not start (" + std::strerror(error) + ")");
            continue;
        }
        // A Windows program: Wine runs it. wine is looked up on PATH only,
        // not beside the launcher or in the current directory as the
        // candidates are. Debian's wine script execs Wine's loader, which
        // becomes the Windows program: the process started here is the one
        // that runs it, bound to the launcher and stopped as any other.
        std::string wine = findProgramIn("wine", pathDirectories());
        if (wine.empty()) {
            attempts.failures.push_back(path + " is a Windows program and wine is not on PATH");
            continue;
        }
        std::vector<std::string> wineArgs = {"wine", path};
        wineArgs.insert(wineArgs.end(), own.begin() + 1, own.end());
        pid = startFile(wine, wineArgs, directory, hidden, bound, &error);
        if (pid >= 0) {
            started = &candidate;
            startedPath = std::move(path);
            break;
        }
        attempts.failures.push_back(path + " is a Windows program and " + wine + " would not start (" +
                                    std::strerror(error) + ")");
    }
    // Windows would now try the desktop shell's default action for the file.
    // Linux has no desktop shell to fall back on: a failed start is final.
    if (pid < 0) {
        StartResult failed;
        try {
            failed.failure = cannotStartReason(attempts, ownProgramPath(), currentDirectory());
            if (!candidates.description.empty())
                tellUser(cannotStartLine(candidates.description, failed.failure));
        } catch (const std::bad_alloc&) {
            failed.failure.clear();  // the box says less: that the game could not be started
            tellNoMemory(file);
        }
        return failed;
    }
    // A hidden program that opens windows all the same (a Windows program
    // run through Wine shows them, since wine cannot pass on a show state)
    // has them withdrawn by the launcher's window system for as long as it runs.
    if (hidden) hiddenProgram = pid;

    if (!bound) return {true, nullptr, {}};  // nothing of the process is held, so nothing to close
    ChildProgram* program = new (std::nothrow) ChildProgram{};
    if (!program) {  // a bound child nobody can stop would play on: end it now
        kill(pid, SIGKILL);
        waitForChild(pid);
        if (hiddenProgram == pid) hiddenProgram = 0;
        tellNoMemory(file);
        return {};
    }
    program->process = openPidfd(pid);
    program->processId = pid;
    program->options = options;
    if (hidden && started) watchEnd(program, *started, candidates.description, startedPath, args, directory);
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
    if (program->processId == hiddenProgram) hiddenProgram = 0;
    if (program == endWatch.program) endWatch.pidfd = -1;  // its end is the launcher's doing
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
