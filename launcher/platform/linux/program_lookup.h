// Where a child's program file is found on Linux, and under which names.
//
//   findProgram   a name with a '/' as given (relative to the current
//                 directory), a bare name in the launcher's own directory,
//                 then the current directory, then PATH; the full path of the
//                 first regular, executable file, or empty
//   findProgramIn the same over an explicit list of directories for a bare
//                 name (an empty entry is the current directory)
//   programSearchDirectories  the directories findProgram searches, in
//                 order: the directory of the launcher's own program file,
//                 the current directory, then pathDirectories()
//   pathDirectories  each PATH entry (PATH unset: the system's default search
//                 path, confstr(_CS_PATH)); where wine is looked for
//   ownProgramPath  the launcher's own program file (/proc/self/exe), or empty
//   currentDirectory  the current directory, or empty when it is unknown (deleted)
//
//   programCandidates  the names a program file is tried under, in order, and
//                 what the program is called. The launcher's two programs
//                 are installed the Windows way (beside the launcher, with
//                 .exe) or the Linux way (on PATH, without):
//                   vsid.exe  "the tune player"  vsid.exe, vsid
//                   x64.exe   "the emulator"     x64.exe, x64sc, x64
//                 Any other file is its own only candidate, and unnamed.
//   candidateArguments  the arguments a candidate gets, from the ones the
//                 launcher gives the program: the .exe names take them as
//                 they are; the Linux builds, which know other options,
//                 get them in their own words (vsid: -console first, so
//                 that it plays without a window; x64sc and x64:
//                 -VICIIfull for -fullscreen, which they accept silently
//                 and ignore).
//   isWindowsProgram  whether the file begins with the "MZ" header of DOS and
//                 Windows programs
//   cannotStartReason  why a program could not be started, in one line
//                 without a final stop, e.g.
//                   x64.exe, x64sc, x64 not found beside /opt/joltrak/quorbel,
//                   in /srv/games/joltrak or on PATH
//                 the candidates that were found but did not start first,
//                 each with its reason, then the ones found nowhere.
//   cannotStartLine  the line on standard error that tells the user, ended
//                 by '\n': "quorbel: cannot start the emulator: <reason>"
//
//   startsAgain   whether a kept program that ended by itself is started
//                 once more, the other way: only a candidate that has
//                 another way (vsid: without -console, which aborts where
//                 VICE wants to show a warning dialog and has no window,
//                 as with a settings file of an older release), only after
//                 its first start, and only when it ended at most
//                 kQuickEndMs after that start
//   endedLine     the line on standard error when a kept program ended by
//                 itself and is not started again, in a buffer of the
//                 caller's (nothing is allocated; cut short to fit):
//                   quorbel: the tune player ended by itself: /usr/bin/vsid
//                   after 0.41 s (signal 5), and again after 1.20 s when
//                   started without -console (exit code 255)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::string findProgram(const std::string& name);
std::string findProgramIn(const std::string& name, const std::vector<std::string>& directories);
std::vector<std::string> programSearchDirectories();
std::vector<std::string> pathDirectories();
std::string ownProgramPath();
std::string currentDirectory();

// One name a program is tried under, with what that build needs of its
// arguments beyond the launcher's own.
struct CandidateName {
    std::string name;
    std::vector<std::string> leadingOptions;  // put before the launcher's arguments
    std::vector<std::pair<std::string, std::string>> renamedOptions;  // an argument -> this build's word for it
    // Started once more without leadingOptions when it ends by itself right
    // after its start (startsAgain).
    bool againWithoutLeadingOptions = false;
};

struct ProgramCandidates {
    std::string description;           // "the tune player", "the emulator"; empty for any other file
    std::vector<CandidateName> names;  // tried in this order; the first that starts is the child
};
ProgramCandidates programCandidates(const std::string& file);
// What programCandidates calls the program ("the tune player"), or nullptr
// for any other file; needs no memory.
const char* programDescription(const char* file) noexcept;
// arguments[0] is the program name, and stays where it is.
std::vector<std::string> candidateArguments(const CandidateName& candidate,
                                            const std::vector<std::string>& arguments);

bool isWindowsProgram(const std::string& path);

// What became of each candidate of a start that failed.
struct StartAttempts {
    std::vector<std::string> failures;  // "<path> <why it did not start>", one per candidate found
    std::vector<std::string> notFound;  // the names found nowhere, in order
};
// launcherPath and lookupDirectory (the launcher's current directory, where
// the names were looked for) as ownProgramPath() and currentDirectory() give
// them; either may be empty: the first is then left out, the second said in words.
std::string cannotStartReason(const StartAttempts& attempts, const std::string& launcherPath,
                              const std::string& lookupDirectory);
std::string cannotStartLine(const std::string& description, const std::string& reason);

// How long after its start a program's end by itself counts as "at once".
// Measured with Debian's vsid 3.7.1 -console and a settings file of an older
// release, on a two-core machine under a load of 5 to 16: it aborts 0.18 to
// 0.6 s after its start, while a working one plays until it is stopped.
// The launcher notices the end in its event wait, which begins once its
// window is up (0.1 to 0.3 s after the player's start).
constexpr int32_t kQuickEndMs = 1000;
// starts: how often the program has been started so far (1 after the first).
bool startsAgain(const CandidateName& candidate, int32_t ranMs, int starts);

// How a process ended: by exit (value is its code) or by a signal.
struct ProgramEnd {
    int32_t ranMs = 0;  // from its start to the launcher's noticing its end
    bool signalled = false;
    int value = 0;
};
// again: the end of the second start, or nullptr; againError: errno of a
// second start that failed (0: none tried or it started). Returns the
// line's length.
size_t endedLine(char* buffer, size_t size, const char* description, const char* path, const ProgramEnd& first,
                 const ProgramEnd* again, int againError, const char* droppedOptions) noexcept;
