// VICE's dialect: under which names the launcher's two programs are tried,
// and what each build wants of the arguments the launcher gives them. Plain
// rules over plain facts; the platform looks the names up, gathers what the
// rules ask about, and starts what they say.
//
//   programCandidates   the names a program file is tried under, in order,
//                       and what the program is called. The two programs are
//                       installed the Windows way (beside the launcher, with
//                       .exe) or the Linux way (on PATH, without):
//                         vsid.exe  "the tune player"  vsid.exe, vsid
//                         x64.exe   "the emulator"     x64.exe, x64sc, x64
//                       Any other file is its own only candidate, and unnamed.
//   programDescription  what programCandidates calls the program, without memory
//   candidateArguments  a candidate's argv from the launcher's: the .exe
//                       names take them as they are; the Linux builds get
//                       them in their own words (vsid: -console first, so
//                       that it plays without a window; x64sc and x64:
//                       -VICIIfull for -fullscreen, which they accept
//                       silently and ignore), and the Linux emulator what
//                       the title promises of the game where its facts allow
//                       and its user's settings do not say otherwise:
//                       "-hotkeyfile gtk3-winvice-legacy.vhk" first (Alt+X
//                       quits and Alt+D switches full screen, as in VICE's
//                       older Windows releases; its own default quits on
//                       Alt+Q), then "-joydev2 4" (the first host joystick in
//                       port 2, which its default leaves to the keypad) when
//                       the player holds a pad and the build finds a host
//                       joystick: told so without one, it would put nothing
//                       in port 2, not even the keypad
//   showsWindows        whether a hidden program started under the name may
//                       map windows, which the window system must withdraw
//                       (vsid on the console maps none)
//   startsAgain         whether a kept program that ended by itself is
//                       started once more, the other way: only a name that
//                       has one (vsid without -console, which aborts where
//                       VICE wants to show a warning dialog and has no
//                       window, as with a settings file of an older
//                       release), only after its first start, and only when
//                       it ended at most kQuickEndMs after that start
//   secondStart         the name as that second start uses it
//   leadingOptionsText  the options a second start goes without, as one text
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/children/vice_settings.h"

// One name a program is tried under, with what that build needs of its
// arguments beyond the launcher's own.
struct CandidateName {
    std::string name;
    std::vector<std::string> leadingOptions;  // put before the launcher's arguments
    std::vector<std::pair<std::string, std::string>> renamedOptions;  // an argument -> this build's word for it
    // Started once more without leadingOptions when it ends by itself right
    // after its start (startsAgain).
    bool againWithoutLeadingOptions = false;
    // Started hidden under this name, it maps no window of its own.
    bool mapsNoWindow = false;
    // The section of VICE's settings file this build reads ("C64SC"), for
    // the builds that take the title's hotkeys and a host joystick; nullptr
    // for any other.
    const char* settingsSection = nullptr;
};

struct ProgramCandidates {
    std::string description;           // "the tune player", "the emulator"; empty for any other file
    std::vector<CandidateName> names;  // tried in this order; the first that starts is the child
};

// What the platform found out about a candidate before starting it: the
// facts the dialect's choice of options may depend on.
struct CandidateFacts {
    std::string path;  // the program file found for the name
    // Asked only for a name with a settingsSection:
    bool legacyHotkeys = false;       // its data folder holds kLegacyHotkeysName
    bool controllerAttached = false;  // the launcher sees a game controller now
    bool hostJoystick = false;        // the build finds a host joystick to read
    ViceSettings settings{};          // what that section of the user's settings sets
};

ProgramCandidates programCandidates(const std::string& file);
// "the tune player", "the emulator", or nullptr for any other file.
const char* programDescription(const char* file) noexcept;
// arguments[0] is the program name, and stays where it is; empty stays empty.
std::vector<std::string> candidateArguments(const CandidateName& candidate, const std::vector<std::string>& arguments,
                                            const CandidateFacts& facts);

bool showsWindows(const CandidateName& candidate);

// How long after its start a program's end by itself counts as "at once",
// measured from its start to its end as the kernel reported it (not to the
// launcher's noticing). Debian's vsid 3.7.1 -console with a settings file of
// an older release, on a two-core machine under a load of 5 to 16, aborts
// 0.18 to 0.6 s after its start, while a working one plays until stopped.
constexpr int32_t kQuickEndMs = 1000;
// starts: how often the program has been started so far (1 after the first).
bool startsAgain(const CandidateName& candidate, int32_t ranMs, int starts);
// The candidate without its leading options, as the second start runs it:
// it may map windows, and is not started a third time.
CandidateName secondStart(const CandidateName& candidate);
// "-console": the leading options joined by spaces.
std::string leadingOptionsText(const CandidateName& candidate);
