// The hand-over between the children's code and the window system's wait.
#include "launcher/platform/linux/side_wait.h"

namespace {
struct SideWait {
    int descriptor = -1;
    SideWaitReady ready = nullptr;
    pid_t withdrawn = 0;  // whose windows are withdrawn; 0: none
};
SideWait sideWait;
}  // namespace

void setSideWait(int descriptor, SideWaitReady ready) {
    sideWait.descriptor = ready ? descriptor : -1;
    sideWait.ready = descriptor >= 0 ? ready : nullptr;
}

int sideWaitDescriptor() { return sideWait.descriptor; }

void sideWaitReady() {
    if (sideWait.ready) sideWait.ready();
}

void setWindowsToWithdraw(pid_t process) { sideWait.withdrawn = process; }

pid_t windowsToWithdraw() { return sideWait.withdrawn; }
