// The one hidden program that runs (the tune player), as the window system
// needs to know it: a hidden program must show no window, and the launcher
// withdraws any that it maps (a Windows program under Wine maps its window
// whatever its starter wanted; vsid started again without -console maps its
// own). Set by startProgram, cleared by stopProgram and when it has ended.
//
// Its end is learnt where the launcher already waits: the window system's
// wait polls hiddenProgramEndDescriptor beside its own connection and calls
// hiddenProgramEnded when it becomes readable. That may start the program
// once more (a tune player that ended right after its start), under a new
// process id, whose windows the watch then withdraws.
#pragma once
#include <sys/types.h>

// The process id of the running hidden program, or 0 when there is none. It
// stays set while an ended program has not been noticed yet, so a watch on
// its windows begun meanwhile is in place for a second start.
pid_t hiddenProgramProcess();

// A descriptor that becomes readable when the kept hidden program ends, or
// -1 when no end is watched (none runs, it was stopped, or the kernel has no
// pidfds).
int hiddenProgramEndDescriptor();
// Takes the end of the watched program once its descriptor is readable:
// reaps it, and either starts it once more or says in one line on standard
// error that it ended. Does nothing while it still runs.
void hiddenProgramEnded();
