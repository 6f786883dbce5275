// The kept hidden program's end on Linux (the tune player): whether it ended
// by itself, and if so soon enough after its start under a name with another
// way (vice_dialect.h: startsAgain), its second start, and the lines that tell
// the user. The end is waited for by the window system's wait: the watch
// hands it the process's pidfd and playerEnded (side_wait.h). How long the
// program ran is taken from when the kernel reported its end (SIGCHLD), not
// from when the wait got round to it, so a slow window system cannot make a
// quick end look like one that played.
//
//   watchPlayer    begins the watch on a kept hidden program just started,
//                  and sets the process whose windows the window system
//                  withdraws where the program may show one (not a name
//                  that vice_dialect.h says maps no window). Without memory for what a second start
//                  needs, the end is watched all the same, and the program
//                  is not started again.
//   playerEnded    the wait's call once the pidfd is readable: reaps the
//                  program and either starts it once more, in the same
//                  ChildProgram, or says in one line on standard error that
//                  it ended; a second start is said too (the first end's
//                  line), and so is the second start's own end.
//   stopWatching   the launcher stops the program itself: its end is no
//                  news, and its windows need no watch any more.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "launcher/children/children.h"
#include "launcher/children/vice_dialect.h"

// description: programDescription's text (static), or nullptr.
// windowsShown: whether the program as started may map windows.
void watchPlayer(ChildProgram* program, const CandidateName& candidate, const char* description,
                 const std::string& path, const std::vector<std::string>& arguments, const char* workingDirectory,
                 bool windowsShown) noexcept;
void playerEnded() noexcept;
void stopWatching(const ChildProgram* program) noexcept;
