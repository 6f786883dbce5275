// Creating processes on Linux, one program file at a time: posix_spawn for a
// program that runs on by itself, vfork + PR_SET_PDEATHSIG for one bound to
// the launcher's life; descriptor hygiene for both; pidfds to hold a process;
// its end taken from the kernel. No state of its own: every call works on
// what it is given.
#include "launcher/platform/linux/process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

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

namespace {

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

}  // namespace

void waitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

namespace {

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

}  // namespace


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

bool takeEnd(pid_t pid, bool* signalled, int* value) {
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // Reaped elsewhere, or never this launcher's child: ended, how unknown.
        if (errno != ECHILD) return false;
        *signalled = false;
        *value = -1;
        return true;
    }
    if (info.si_pid == 0) return false;
    *signalled = info.si_code != CLD_EXITED;
    *value = info.si_status;
    return true;
}
