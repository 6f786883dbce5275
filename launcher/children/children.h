// Starting and stopping the outside programs.
//
//   startProgram    starts a program by its file name and a parameters
//                   string; never waits for it. The result says whether it
//                   started and, with KeepHandle, holds its ChildProgram.
//   stopProgram     kills a kept program at once; does not wait, reap or
//                   release. Does nothing for nullptr.
//   buildCommandLine  the program name in double quotes (unless it already
//                   begins with one), then one space and the parameters,
//                   unchanged; nothing after the name when they are empty.
//   splitCommandLine  a command line into arguments, by the rules a Windows
//                   program's C runtime start-up code applies to its own
//                   command line (the rules are listed in children.cpp).
//
// startProgram and stopProgram are the platform's (launcher/platform/*/);
// the command line is the same everywhere. Beside this header, as plain
// logic too: which names a program is tried under and in which words
// (vice_dialect.h), and the lines the launcher prints about its children
// (start_lines.h).
//
// Children and the launcher's life: a kept program (KeepHandle, the tune
// player) is bound to the launcher and is killed by the kernel when the
// launcher ends in any way, crash and SIGKILL included. A program started
// without KeepHandle (the emulator) runs in a session of its own and
// outlives the launcher and its terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum StartOptions : uint32_t {
    Hidden = 2,      // no window, no console: a session of its own, streams on /dev/null
    KeepHandle = 4,  // hand back a ChildProgram that stopProgram can act on; bound to the launcher's life
    // The player has a game controller at hand: an emulator build that
    // plays with a host joystick only when told to is told to.
    GameController = 8,
};

// Made by startProgram with KeepHandle; never released by the launcher: it
// and its hold on the process disappear with the launcher's process.
struct ChildProgram {
    intptr_t process = -1;  // the platform's hold on the process: a pidfd on Linux (-1 where
                            // the kernel has none), a process handle on Windows
    int32_t processId = 0;  // the process id; -1 where the platform does not tell
    uint32_t options = 0;   // the StartOptions it was started with
};

// What startProgram hands back, one of three: nothing started (started
// false, with the reason), a program started and let go (started, no
// program), or a program started and kept (started, program set: only with
// KeepHandle).
struct StartResult {
    bool started = false;
    ChildProgram* program = nullptr;
    // Why nothing started, in the user's words: one line without a final
    // stop (on Linux the names tried and where, on Windows the program and
    // the system's message). Empty when it started.
    std::string failure;
};

// nullptr strings count as empty; an empty workingDirectory means the
// launcher's current directory.
StartResult startProgram(const char* file, const char* parameters,
                         const char* workingDirectory, uint32_t options);
StartResult startProgram(const char* file, const char* parameters);  // options 0, no working directory
// 0 when the kill was sent or the process had already ended, -1 when the
// kernel refused it; 0 for nullptr.
int stopProgram(ChildProgram* program);

std::string buildCommandLine(const char* file, const char* parameters);
// Never empty: the first element is the program name (empty for an empty line).
std::vector<std::string> splitCommandLine(const std::string& commandLine);
