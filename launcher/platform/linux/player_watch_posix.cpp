// The tune player's end, its second start, and the lines about both.
#include "launcher/platform/linux/player_watch_posix.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>
#include <utility>

#include "launcher/children/start_lines.h"
#include "launcher/platform/error_line.h"
#include "launcher/platform/linux/process_posix.h"
#include "launcher/platform/linux/side_wait.h"

namespace {

// What the line and a second start need, made at the first start so that
// nothing is allocated when the end comes.
struct Prepared {
    std::string path;            // the program file of the first start; empty: left out of the line
    std::string droppedOptions;  // what the second start goes without, as the line says it
    CandidateName candidate;     // the name of the first start
    Launch again;                // the second start; only when startsAgain can say yes
    bool againPrepared = false;
};

struct EndWatch {
    ChildProgram* program = nullptr;  // the caller's record, updated by a second start
    int pidfd = -1;                   // the watched process's pidfd (the record's); -1: nothing is watched
    pid_t pid = 0;
    int64_t startedMs = 0;            // the latest start, on the monotonic clock
    int starts = 0;
    const char* description = nullptr;
    Prepared prepared;
};
EndWatch endWatch;

// The watched process and when the kernel reported its end, for the
// SIGCHLD handler, which may run at any moment of the loop.
volatile sig_atomic_t clockedProcess = 0;
std::atomic<int64_t> clockedEndMs{-1};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler needs a lock-free clock");
bool handlerInstalled = false;

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the process has ended, without reaping it. Async-signal-safe.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// SIGCHLD: any child's end (or several at once); only the watched one's
// time is taken.
void noteEnd(int) {
    const int saved = errno;
    const pid_t pid = clockedProcess;
    if (pid > 0 && clockedEndMs.load(std::memory_order_relaxed) < 0 && hasEnded(pid))
        clockedEndMs.store(monotonicMs(), std::memory_order_relaxed);
    errno = saved;
}

// Clocks the process's end from now on. SA_RESTART keeps the calls of the
// loop going; an end before the handler was in place is caught by the look
// right after.
void clockEnd(pid_t pid) {
    if (!handlerInstalled) {
        struct sigaction action = {};
        action.sa_handler = noteEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        handlerInstalled = sigaction(SIGCHLD, &action, nullptr) == 0;
    }
    clockedEndMs.store(-1, std::memory_order_relaxed);
    clockedProcess = pid;
    if (hasEnded(pid) && clockedEndMs.load(std::memory_order_relaxed) < 0)
        clockedEndMs.store(monotonicMs(), std::memory_order_relaxed);
}

// From the watched start to the end as the kernel reported it; to now where
// no report came (no handler).
int32_t ranMs() {
    const int64_t ended = clockedEndMs.load(std::memory_order_relaxed);
    const int64_t ran = (ended >= 0 ? ended : monotonicMs()) - endWatch.startedMs;
    return static_cast<int32_t>(std::clamp<int64_t>(ran, 0, INT32_MAX));
}

void unwatch() {
    endWatch.pidfd = -1;
    clockedProcess = 0;
    setSideWait(-1, nullptr);
}

// Everything a second start and the lines need. May run out of memory; the
// watch takes it only when it is complete.
Prepared prepare(const CandidateName& candidate, const std::string& path, const std::vector<std::string>& arguments,
                 const char* workingDirectory) {
    Prepared prepared;
    prepared.path = path;
    prepared.candidate = candidate;
    prepared.droppedOptions = leadingOptionsText(candidate);
    if (startsAgain(candidate, 0, 1)) {
        const CandidateName second = secondStart(candidate);
        std::vector<std::string> own = candidateArguments(second, arguments, CandidateFacts{path});
        own[0] = candidate.name;
        prepareLaunch(prepared.again, path, own, workingDirectory, true);
        prepared.againPrepared = true;
    }
    return prepared;
}

void tellEnd(const ProgramEnd& end, AfterEnd after, int error) {
    char line[1024];
    const size_t length = endedLine(line, sizeof line, endWatch.description, endWatch.prepared.path.c_str(), end,
                                    after, error, endWatch.prepared.droppedOptions.c_str());
    writeErrorLine(line, length);
}

}  // namespace

void watchPlayer(ChildProgram* program, const CandidateName& candidate, const char* description,
                 const std::string& path, const std::vector<std::string>& arguments, const char* workingDirectory,
                 bool windowsShown) noexcept {
    unwatch();
    if (windowsShown) setWindowsToWithdraw(static_cast<pid_t>(program->processId));
    if (program->process < 0) return;  // no pidfd: nothing to poll
    endWatch.program = program;
    endWatch.pid = static_cast<pid_t>(program->processId);
    endWatch.startedMs = monotonicMs();
    endWatch.starts = 1;
    endWatch.description = description;
    clockEnd(endWatch.pid);
    try {
        endWatch.prepared = prepare(candidate, path, arguments, workingDirectory);
    } catch (const std::bad_alloc&) {
        endWatch.prepared = Prepared{};  // no second start; the line without the path
    }
    endWatch.pidfd = static_cast<int>(program->process);
    setSideWait(endWatch.pidfd, playerEnded);
}

void playerEnded() noexcept {
    if (endWatch.pidfd < 0) return;
    ProgramEnd end;
    // A pidfd is readable once its process has ended, so this holds at once;
    // should it not, the watch ends all the same rather than wake the wait
    // again and again.
    const bool ended = takeEnd(endWatch.pid, &end.signalled, &end.value);
    end.ranMs = ranMs();
    unwatch();
    if (!ended) return;
    // Reaped: its process id may be anyone's from now on.
    if (windowsToWithdraw() == endWatch.pid) setWindowsToWithdraw(0);
    const Prepared& prepared = endWatch.prepared;
    if (endWatch.starts > 1) {
        tellEnd(end, AfterEnd::SecondEnded, 0);
        return;
    }
    if (!prepared.againPrepared || !startsAgain(prepared.candidate, end.ranMs, endWatch.starts)) {
        tellEnd(end, AfterEnd::Nothing, 0);
        return;
    }
    int error = 0;
    const int64_t startedMs = monotonicMs();
    const pid_t pid = forkBound(endWatch.prepared.again, &error);
    if (pid < 0) {
        tellEnd(end, AfterEnd::CouldNotStartAgain, error);
        return;
    }
    tellEnd(end, AfterEnd::StartedAgain, 0);
    // The other way may open windows (vice_dialect.h: secondStart), which
    // the window system withdraws for as long as it runs.
    setWindowsToWithdraw(pid);
    ChildProgram* program = endWatch.program;
    const int pidfd = openPidfd(pid);
    close(static_cast<int>(program->process));
    program->process = pidfd;
    program->processId = pid;
    endWatch.starts = 2;
    endWatch.startedMs = startedMs;
    endWatch.pid = pid;
    if (pidfd < 0) return;  // its end goes unwatched
    clockEnd(pid);
    endWatch.pidfd = pidfd;
    setSideWait(pidfd, playerEnded);
}

void stopWatching(const ChildProgram* program) noexcept {
    if (!program || program != endWatch.program) return;
    unwatch();
    if (windowsToWithdraw() == endWatch.pid) setWindowsToWithdraw(0);
}
