// VICE's dialect and the lines about the children: plain logic, driven
// without any platform file.
#include "launcher/children/start_lines.h"
#include "launcher/children/vice_dialect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Flattens the candidates to their names so that one EXPECT_EQ checks both which names there are
// and their order.
std::vector<std::string> namesOf(const ProgramCandidates& candidates) {
    std::vector<std::string> names;
    for (const CandidateName& c : candidates.names) names.push_back(c.name);
    return names;
}

// Only the two launcher file names are expanded: the Windows name comes first, then the Linux
// builds in the order they are tried. Any other string gives one candidate equal to itself with an
// empty description. That includes the bare Linux names, another case, a path prefix and the empty
// string.
TEST(Candidates, TheLaunchersProgramsWindowsNamesFirstAnyOtherFileAlone) {
    ProgramCandidates player = programCandidates("vsid.exe");
    EXPECT_EQ(player.description, "the tune player");
    EXPECT_EQ(namesOf(player), (std::vector<std::string>{"vsid.exe", "vsid"}));
    ProgramCandidates emulator = programCandidates("x64.exe");
    EXPECT_EQ(emulator.description, "the emulator");
    EXPECT_EQ(namesOf(emulator), (std::vector<std::string>{"x64.exe", "x64sc", "x64"}));
    for (const char* other : {"vsid", "x64sc", "VSID.EXE", "./vsid.exe", "/opt/x64.exe", "other.exe", ""}) {
        ProgramCandidates c = programCandidates(other);
        EXPECT_EQ(c.description, "") << other;
        EXPECT_EQ(namesOf(c), std::vector<std::string>{other}) << other;
    }
}

// Each candidate's arguments, from the launcher's own (the name first).
TEST(Candidates, TheLinuxBuildsGetTheLaunchersOptionsInTheirOwnWords) {
    using Args = std::vector<std::string>;
    // Launcher argument lists always have the program name first; the candidate keeps that name
    // and changes only the options behind it.
    const Args player = {"vsid.exe", "-soundvolume", "60", "117.sid"};
    const Args fullScreen = {"x64.exe", "-cartcrt", "joltrak16k.crt", "-fullscreen", "-cartreset"};
    // Without -fullscreen there is nothing to translate, so every build must get this list
    // unchanged.
    const Args windowed = {"x64.exe", "-cartcrt", "joltrak16k.crt", "-cartreset"};
    struct Case {
        const char* file;
        const char* name;
        Args given, expected;
    };
    // Traced rows: for vsid, -console goes in right after the name. For x64sc and x64, -fullscreen
    // is swapped for -VICIIfull in the same place. Windows names pass through as given. An empty
    // list stays empty, with nothing to insert behind.
    const Case cases[] = {
        {"vsid.exe", "vsid.exe", player, player},
        {"vsid.exe", "vsid", player, {"vsid.exe", "-console", "-soundvolume", "60", "117.sid"}},
        {"x64.exe", "x64.exe", fullScreen, fullScreen},
        {"x64.exe", "x64sc", fullScreen, {"x64.exe", "-cartcrt", "joltrak16k.crt", "-VICIIfull", "-cartreset"}},
        {"x64.exe", "x64", fullScreen, {"x64.exe", "-cartcrt", "joltrak16k.crt", "-VICIIfull", "-cartreset"}},
        {"x64.exe", "x64.exe", windowed, windowed},
        {"x64.exe", "x64sc", windowed, windowed},
        {"x64.exe", "x64", windowed, windowed},
        // Only a whole argument is another build's word, and the name never is.
        {"x64.exe", "x64sc", {"-fullscreen", "-fullscreenx", "x-fullscreen", "-fullscreen"},
         {"-fullscreen", "-fullscreenx", "x-fullscreen", "-VICIIfull"}},
        {"vsid.exe", "vsid", {"vsid.exe"}, {"vsid.exe", "-console"}},
        {"vsid.exe", "vsid", {}, {}},
        {"other.exe", "other.exe", {"other.exe", "-fullscreen"}, {"other.exe", "-fullscreen"}},
    };
    // The candidate is looked up by name in the list for its file; if it is not there, the ASSERT
    // ends the test rather than dereferencing null.
    for (const Case& c : cases) {
        const ProgramCandidates candidates = programCandidates(c.file);
        const CandidateName* candidate = nullptr;
        for (const CandidateName& n : candidates.names)
            if (n.name == c.name) candidate = &n;
        ASSERT_NE(candidate, nullptr) << c.name;
        // Only the path is given in the facts; the other fields keep their defaults, so no hotkey
        // or joystick options are expected here.
        EXPECT_EQ(candidateArguments(*candidate, c.given, CandidateFacts{"/usr/bin/" + std::string(c.name)}), c.expected)
            << c.name;
    }
}

// What the Linux emulator is told beyond the launcher's arguments: the
// title's hotkeys where its data folder has them, the first host joystick in
// port 2 with a controller at hand, neither where the user's own settings
// set it; and nothing of this for any other build.
TEST(Candidates, TheLinuxEmulatorGetsTheTitlesKeysAndAJoystickUnlessItsUserChoseOtherwise) {
    using Args = std::vector<std::string>;
    const Args given = {"x64.exe", "-cartcrt", "joltrak16k.crt", "-cartreset"};
    const Args hotkeys = {"-hotkeyfile", "gtk3-winvice-legacy.vhk"};
    const Args joystick = {"-joydev2", "4"};
    // Hotkeys come before the joystick; the comparison is exact, so this order is part of what is
    // tested.
    const Args both = {"-hotkeyfile", "gtk3-winvice-legacy.vhk", "-joydev2", "4"};
    struct Case {
        const char* name;
        bool legacyHotkeys, controller, hostJoystick;
        ViceSettings settings;
        Args added;
    };
    // Each row gives the build, whether the hotkey file exists, whether a controller is attached,
    // and whether the host joystick is usable. It also gives the user's settings and the options
    // expected straight after the name. The joystick needs both the controller and the host
    // joystick. A user setting for either option suppresses only that option.
    const Case cases[] = {
        {"x64sc", false, false, false, {}, {}},
        {"x64sc", true, false, true, {}, hotkeys},
        {"x64sc", false, true, true, {}, joystick},
        {"x64sc", true, true, true, {}, both},
        {"x64", true, true, true, {}, both},
        // A pad the build cannot read: told all the same, it would empty port 2.
        {"x64sc", true, true, false, {}, hotkeys},
        {"x64sc", true, true, true, {.hotkeyFile = true}, joystick},
        {"x64sc", true, true, true, {.joyDevice2 = true}, hotkeys},
        {"x64sc", true, true, true, {.hotkeyFile = true, .joyDevice2 = true}, {}},
        {"x64.exe", true, true, true, {}, {}},  // the Windows emulator keeps its own keys and ports
    };
    for (const Case& c : cases) {
        const CandidateName* candidate = nullptr;
        const ProgramCandidates candidates = programCandidates("x64.exe");
        for (const CandidateName& n : candidates.names)
            if (n.name == c.name) candidate = &n;
        ASSERT_NE(candidate, nullptr) << c.name;
        CandidateFacts facts{"/usr/bin/" + std::string(c.name)};
        facts.legacyHotkeys = c.legacyHotkeys;
        facts.controllerAttached = c.controller;
        facts.hostJoystick = c.hostJoystick;
        facts.settings = c.settings;
        // The expected list is the name, then the added options, then the rest of the launcher's
        // arguments. Row 2 expects {"x64.exe", "-hotkeyfile", "gtk3-winvice-legacy.vhk",
        // "-cartcrt", "joltrak16k.crt", "-cartreset"}.
        Args expected = {given[0]};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        expected.insert(expected.end(), given.begin() + 1, given.end());
        EXPECT_EQ(candidateArguments(*candidate, given, facts), expected)
            << c.name << ": hotkey file " << c.legacyHotkeys << ", controller " << c.controller
            << ", host joystick " << c.hostJoystick << ", the user's HotkeyFile " << c.settings.hotkeyFile
            << ", JoyDevice2 " << c.settings.joyDevice2;
    }
    // The tune player never reads the emulator's settings.
    CandidateFacts all{"/usr/bin/vsid", true, true, true, {}};
    // names[1] of vsid.exe is vsid; even with every fact true it gains only -console.
    EXPECT_EQ(candidateArguments(programCandidates("vsid.exe").names[1], {"vsid.exe", "117.sid"}, all),
              (Args{"vsid.exe", "-console", "117.sid"}));
}

// attempts holds first the messages of candidates found but not started, then the names not found
// at all.
struct LineCase {
    const char* what;
    const char* description;
    StartAttempts attempts;
    const char* launcher;
    const char* directory;
    const char* line;
};

// Traced cases: an empty launcher path drops the "beside" part, and an empty directory is named
// "the current directory". Failed starts are joined by "; " before the not-found part. Line breaks
// and carriage returns in paths become '?', so the message stays one line.
TEST(Candidates, TheLineNamesTheProgramWhatWasTriedAndWhere) {
    const LineCase cases[] = {
        {"nothing found", "the emulator",
         {{}, {"x64.exe", "x64sc", "x64"}}, "/opt/joltrak/quorbel", "/srv/games/joltrak",
         "quorbel: cannot start the emulator: x64.exe, x64sc, x64 not found beside "
         "/opt/joltrak/quorbel, in /srv/games/joltrak or on PATH\n"},
        {"launcher's path unknown", "the tune player", {{}, {"vsid.exe", "vsid"}}, "", "/g",
         "quorbel: cannot start the tune player: vsid.exe, vsid not found in /g or on PATH\n"},
        {"current directory deleted", "the tune player", {{}, {"vsid.exe", "vsid"}}, "/g/quorbel", "",
         "quorbel: cannot start the tune player: vsid.exe, vsid not found beside /g/quorbel, "
         "in the current directory or on PATH\n"},
        {"found but not started, then not found", "the emulator",
         {{"/g/x64.exe is a Windows program and wine is not on PATH"}, {"x64sc", "x64"}}, "/g/quorbel", "/g",
         "quorbel: cannot start the emulator: /g/x64.exe is a Windows program and wine is not on PATH; "
         "x64sc, x64 not found beside /g/quorbel, in /g or on PATH\n"},
        {"every candidate found, none started", "the tune player",
         {{"/g/vsid.exe would not start (Exec format error)", "/usr/bin/vsid would not start (Permission denied)"}, {}},
         "/g/quorbel", "/g",
         "quorbel: cannot start the tune player: /g/vsid.exe would not start (Exec format error); "
         "/usr/bin/vsid would not start (Permission denied)\n"},
        {"a line break in a path stays inside the line", "the emulator", {{}, {"x64.exe"}}, "/a\nb/quorbel", "/c\rd",
         "quorbel: cannot start the emulator: x64.exe not found beside /a?b/quorbel, in /c?d or on PATH\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(cannotStartLine(c.description, cannotStartReason(c.attempts, c.launcher, c.directory)), c.line)
            << c.what;
}

// Which candidate is started once more after it ended by itself, and when.
TEST(Candidates, OnlyTheLinuxTunePlayerIsStartedAgainOnceAndOnlyAfterAQuickEnd) {
    // Returns a default CandidateName when the file has no candidate of that name; the rows for
    // "other" rely on that default.
    auto candidate = [](const char* file, const char* name) {
        for (const CandidateName& n : programCandidates(file).names)
            if (n.name == name) return n;
        return CandidateName{};
    };
    const CandidateName vsid = candidate("vsid.exe", "vsid");
    // The cases below copy vsid, so the test stops here if the lookup found nothing.
    ASSERT_EQ(vsid.name, "vsid");
    struct Case {
        CandidateName candidate;
        int32_t ranMs;
        int starts;
        bool again;
    };
    // Only the Linux vsid is started again, only after its first start, and only when it ran from
    // 0 to kQuickEndMs inclusive. kQuickEndMs + 1 already counts as having played, and a negative
    // time gives no restart.
    const Case cases[] = {
        {vsid, 0, 1, true},
        {vsid, 400, 1, true},
        {vsid, kQuickEndMs, 1, true},
        {vsid, kQuickEndMs + 1, 1, false},  // it played: an end of its own
        {vsid, 60000, 1, false},
        {vsid, 100, 2, false},              // at most one second start
        {vsid, 100, 3, false},
        {vsid, -5, 1, false},               // a clock that went back tells nothing
        {candidate("vsid.exe", "vsid.exe"), 100, 1, false},  // the Windows player has one way only
        {candidate("x64.exe", "x64sc"), 100, 1, false},      // the emulator never
        {candidate("x64.exe", "x64"), 100, 1, false},
        {candidate("x64.exe", "x64.exe"), 100, 1, false},
        {candidate("other", "other"), 100, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startsAgain(c.candidate, c.ranMs, c.starts), c.again)
            << c.candidate.name << " after " << c.ranMs << " ms, start " << c.starts;
}

// What the second start runs, and which starts may show a window that the
// window system must withdraw.
TEST(Candidates, TheSecondStartGoesWithoutTheConsoleAndMayShowAWindow) {
    const ProgramCandidates player = programCandidates("vsid.exe");
    const ProgramCandidates emulator = programCandidates("x64.exe");
    const CandidateName& vsid = player.names[1];
    ASSERT_EQ(vsid.name, "vsid");
    // The second start keeps the name vsid but loses its leading -console, so the launcher's
    // arguments pass through untouched.
    const CandidateName second = secondStart(vsid);
    EXPECT_EQ(second.name, "vsid");
    EXPECT_EQ(candidateArguments(second, {"vsid.exe", "-soundvolume", "60", "117.sid"}, CandidateFacts{}),
              (std::vector<std::string>{"vsid.exe", "-soundvolume", "60", "117.sid"}));
    EXPECT_FALSE(startsAgain(second, 100, 1)) << "the second start has no other way left";
    EXPECT_EQ(leadingOptionsText(vsid), "-console");
    EXPECT_EQ(leadingOptionsText(second), "");
    // The leading options are joined with single spaces, with no quoting: {"-a", "-b c"} gives "-a
    // -b c".
    EXPECT_EQ(leadingOptionsText(CandidateName{"p", {"-a", "-b c"}, {}}), "-a -b c");
    struct Case {
        const CandidateName* candidate;
        bool windows;
    };
    // Every start checked here may show a window except vsid with -console, which runs on the
    // console.
    const Case cases[] = {
        {&player.names[0], true},  // vsid.exe: a Windows player under Wine shows its window
        {&vsid, false},            // on the console
        {&second, true},
        {&emulator.names[0], true},
        {&emulator.names[1], true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(showsWindows(*c.candidate), c.windows) << c.candidate->name << " " << leadingOptionsText(*c.candidate);
}

TEST(Candidates, TheEndLineSaysHowTheStartEndedAndWhatFollowedInOneLine) {
    // Fields are milliseconds, whether a signal ended it, and the signal or exit code. The line
    // shows seconds with two decimals: 410 gives 0.41 s, 1203 gives 1.20 s and 73250 gives 73.25
    // s.
    const ProgramEnd trapped{410, true, 5}, failed{1203, false, 255}, late{73250, false, 0};
    struct Case {
        const char* what;
        const char* description;
        const char* path;
        ProgramEnd end;
        AfterEnd after;
        int error;
        std::string line;
    };
    // The expected text uses the platform's own strerror wording, so the line compares equal on
    // any C library.
    const std::string noMemory = std::strerror(ENOMEM);
    // AfterEnd picks the tail of the line. StartedAgain adds "; started again without" plus the
    // option text. CouldNotStartAgain adds the strerror of the error. SecondEnded says "again" and
    // "when started without". An empty path drops ": path", and a null description becomes "the
    // hidden program".
    const Case cases[] = {
        {"ended, nothing follows", "the tune player", "/usr/bin/vsid", late, AfterEnd::Nothing, 0,
         "quorbel: the tune player ended by itself: /usr/bin/vsid after 73.25 s (exit code 0)\n"},
        {"started again", "the tune player", "/usr/bin/vsid", trapped, AfterEnd::StartedAgain, 0,
         "quorbel: the tune player ended by itself: /usr/bin/vsid after 0.41 s (signal 5); started again "
         "without -console\n"},
        {"the second start failed", "the tune player", "/usr/bin/vsid", trapped, AfterEnd::CouldNotStartAgain, ENOMEM,
         "quorbel: the tune player ended by itself: /usr/bin/vsid after 0.41 s (signal 5), and could not be "
         "started again without -console (" + noMemory + ")\n"},
        {"the second start ended", "the tune player", "/usr/bin/vsid", failed, AfterEnd::SecondEnded, 0,
         "quorbel: the tune player ended by itself again: /usr/bin/vsid after 1.20 s (exit code 255) when started "
         "without -console\n"},
        {"a line break in the path", "the tune player", "/a\nb/vsid", trapped, AfterEnd::Nothing, 0,
         "quorbel: the tune player ended by itself: /a?b/vsid after 0.41 s (signal 5)\n"},
        {"no path (no memory for it)", "the tune player", "", trapped, AfterEnd::Nothing, 0,
         "quorbel: the tune player ended by itself after 0.41 s (signal 5)\n"},
        {"no description", nullptr, nullptr, trapped, AfterEnd::Nothing, 0,
         "quorbel: the hidden program ended by itself after 0.41 s (signal 5)\n"},
    };
    for (const Case& c : cases) {
        char buffer[512];
        const size_t length =
            endedLine(buffer, sizeof buffer, c.description, c.path, c.end, c.after, c.error, "-console");
        EXPECT_EQ(std::string(buffer, length), c.line) << c.what;
        // Length equal to strlen shows that the terminator is written and that no NUL is embedded.
        EXPECT_EQ(std::strlen(buffer), length) << c.what;
    }
    // Too small a buffer: the line is cut, still ends with its newline and
    // never runs past the buffer.
    for (size_t size : {size_t{2}, size_t{20}, size_t{60}, size_t{100}}) {
        char small[128];
        std::memset(small, '#', sizeof small);
        const size_t length = endedLine(small, size, "the tune player", "/usr/bin/vsid", failed,
                                        AfterEnd::SecondEnded, 0, "-console");
        EXPECT_EQ(length, size - 1) << size;
        EXPECT_EQ(small[length - 1], '\n') << size;
        EXPECT_EQ(small[length], '\0') << size;
        // The byte at index size is outside the given buffer but inside small; it still holding
        // '#' shows that nothing was written past the limit.
        EXPECT_EQ(small[size], '#') << size;
    }
    char buffer[4];
    // With one byte there is no room for the newline, so nothing but the NUL is written and the
    // length is 0.
    EXPECT_EQ(endedLine(buffer, 1, "the tune player", "/usr/bin/vsid", trapped, AfterEnd::Nothing, 0, "-console"), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
