// The lines on standard error about the children: why one could not be
// started, and how a kept one ended by itself. Plain text, no system calls;
// the platform writes them (error_line.h).
//
//   cannotStartReason  why a program could not be started, in one line
//                 without a final stop, e.g.
//                   x64.exe, x64sc, x64 not found beside /opt/joltrak/quorbel,
//                   in /srv/games/joltrak or on PATH
//                 the candidates that were found but did not start first,
//                 each with its reason, then the ones found nowhere.
//   cannotStartLine  "quorbel: cannot start the emulator: <reason>\n"
//   endedLine     the line when a kept program ended by itself, in a buffer
//                 of the caller's (nothing is allocated; cut short to fit,
//                 the final newline kept), one of:
//                   quorbel: the tune player ended by itself: /usr/bin/vsid after 0.41 s (signal 5)
//                   ... (signal 5); started again without -console
//                   ... (signal 5), and could not be started again without -console (<reason>)
//                   quorbel: the tune player ended by itself again: /usr/bin/vsid after 1.20 s
//                   (exit code 255) when started without -console
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What became of each candidate of a start that failed.
struct StartAttempts {
    std::vector<std::string> failures;  // "<path> <why it did not start>", one per candidate found
    std::vector<std::string> notFound;  // the names found nowhere, in order
};
// launcherPath and lookupDirectory (the launcher's own program file and
// current directory, where the names were looked for) may be empty: the
// first is then left out, the second said in words.
std::string cannotStartReason(const StartAttempts& attempts, const std::string& launcherPath,
                              const std::string& lookupDirectory);
std::string cannotStartLine(const std::string& description, const std::string& reason);

// How a process ended: by exit (value is its code) or by a signal.
struct ProgramEnd {
    int32_t ranMs = 0;  // from its start to its end
    bool signalled = false;
    int value = 0;
};

// What followed the end that a line tells.
enum class AfterEnd {
    Nothing,             // the first start ended, and that is all
    StartedAgain,        // the first start ended and the other way runs now
    CouldNotStartAgain,  // the first start ended and the other way failed (error)
    SecondEnded,         // the second start, the other way, ended too
};

// description: "the tune player" (empty or nullptr: "the hidden program");
// path: the program file, left out when empty or nullptr; otherWay: the
// options the second start goes without ("-console"); error: errno of a
// second start that failed. Returns the line's length.
size_t endedLine(char* buffer, size_t size, const char* description, const char* path, const ProgramEnd& end,
                 AfterEnd after, int error, const char* otherWay) noexcept;
