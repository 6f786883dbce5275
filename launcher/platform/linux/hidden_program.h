// The one hidden program that runs (the tune player), as the window system
// needs to know it: a hidden program must show no window, and the launcher
// withdraws any that it maps (a Windows program under Wine maps its window
// whatever its starter wanted). Set by startProgram, cleared by stopProgram.
#pragma once
#include <sys/types.h>

// The process id of the running hidden program, or 0 when there is none.
pid_t hiddenProgramProcess();
