// One line on standard error, safe against a reader that went away.
#include "launcher/platform/error_line.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace {

// Whether the launcher was started with a standard error stream. If not,
// descriptor 2 may by now be something the launcher opened itself (its X
// connection), which a line must not be written into. Taken before main,
// before anything can have opened a descriptor.
const bool standardErrorGiven = fcntl(2, F_GETFD) != -1;

constexpr int kMostPieces = 16;

// Writes the pieces whole (writev, then the rest after a short write),
// with SIGPIPE held back for the write and a signal it raised taken back
// out, so that a pipe without a reader costs only the line.
void writeGuarded(iovec* pieces, int count) noexcept {
    sigset_t pipeSignal, pending, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool brokenPipe = false;
    int first = 0;
    while (first < count) {
        const ssize_t n = writev(2, pieces + first, count - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            brokenPipe = n < 0 && errno == EPIPE;
            break;
        }
        // Skip what was written: whole pieces, then part of the next.
        size_t done = static_cast<size_t>(n);
        while (first < count && done >= pieces[first].iov_len) done -= pieces[first++].iov_len;
        if (first < count) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }
    if (brokenPipe && !alreadyPending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void writeErrorLine(std::initializer_list<const char*> pieces) noexcept {
    if (!standardErrorGiven) return;
    iovec vector[kMostPieces];
    int count = 0;
    for (const char* piece : pieces) {
        if (count == kMostPieces) break;
        if (!piece || piece[0] == '\0') continue;
        vector[count++] = {const_cast<char*>(piece), std::strlen(piece)};
    }
    writeGuarded(vector, count);
}

void writeErrorLine(const char* text, size_t length) noexcept {
    if (!standardErrorGiven || !text || length == 0) return;
    iovec vector = {const_cast<char*>(text), length};
    writeGuarded(&vector, 1);
}
