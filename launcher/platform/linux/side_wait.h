// What the window system's wait takes care of for the children, handed over
// by the code that starts them (children_posix.cpp, player_watch_posix.cpp)
// to the X11 files (window_x11.cpp, hidden_windows_x11.cpp), neither of
// which knows the other:
//
//   setSideWait       a descriptor that the wait polls beside the window
//                     system's connection, and the call to make once it is
//                     readable; (-1, nullptr) for none. The call may hand
//                     over a new descriptor.
//   sideWaitDescriptor, sideWaitReady  what the wait polls, and the call
//                     (the descriptor -1: nothing)
//   setWindowsToWithdraw  the process whose top-level windows the window
//                     system withdraws for as long as it is set (a hidden
//                     program that maps windows all the same: a Windows
//                     program under Wine, the tune player started the other way); 0 for none,
//                     and then the window system watches no windows at all
//   windowsToWithdraw the process, or 0
#pragma once
#include <sys/types.h>

using SideWaitReady = void (*)();
void setSideWait(int descriptor, SideWaitReady ready);
int sideWaitDescriptor();
void sideWaitReady();  // calls what setSideWait gave; nothing when there is none

void setWindowsToWithdraw(pid_t process);
pid_t windowsToWithdraw();
