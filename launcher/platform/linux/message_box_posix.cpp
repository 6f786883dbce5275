// The message box's own process on Linux. SDL draws its X11 box in a child
// that it forks (and tries zenity, forked too, where that fails), then waits
// for it. Such a child would outlive a launcher that is ended from outside
// (SIGHUP from a closed terminal, SIGTERM, SIGKILL) and keep the box on the
// screen until someone clicks OK. While a box is shown, every child the
// launcher forks is therefore bound to the launcher's life: it gets SIGKILL
// when the launcher's thread ends. Outside a box nothing changes: the
// emulator, which runs on after the launcher, is never started meanwhile.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "launcher/platform/sdl/native.h"

namespace {

bool boxShowing = false;
bool handlerInstalled = false;
pid_t launcherPid = 0;

// In the child right after fork: only async-signal-safe calls. The launcher
// may have ended between fork and prctl; the child then ends at once.
void bindToLauncher() {
    if (!boxShowing) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcherPid) _exit(1);
}

}  // namespace

void native::messageBoxShowing(bool showing) {
    // A fork handler cannot be taken back, so one is installed for the
    // process's life and acts only while a box is shown.
    if (showing && !handlerInstalled) handlerInstalled = pthread_atfork(nullptr, nullptr, bindToLauncher) == 0;
    launcherPid = getpid();
    boxShowing = showing;
}
