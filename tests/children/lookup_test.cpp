// Where a program file is found: own directory, current directory, PATH.
#include "launcher/platform/linux/program_lookup.h"
#include "tests/children/testing_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The directory of this test program, found without /proc/self/exe (from
// argv[0], so before any change of directory).
std::string testProgramDirectory() {
    char resolved[PATH_MAX];
    if (!realpath(program_invocation_name, resolved)) return "";
    std::string path = resolved;
    return path.substr(0, path.rfind('/'));
}

// Four search directories, the second of them the current one.
class Lookup : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path.empty());
        own = testProgramDirectory();
        ASSERT_FALSE(own.empty());
        for (const char* dir : {"own", "cur", "path1", "path2"})
            ASSERT_EQ(mkdir((root / dir).c_str(), 0755), 0);
        here = std::make_unique<InDirectory>(root / "cur");
        ASSERT_TRUE(here->changed);
    }

    std::vector<std::string> searched() const {
        return {root / "own", "", root / "path1", root / "path2"};
    }

    TempFolder root;
    std::string own;  // the directory of this test program
    std::unique_ptr<InDirectory> here;
};

enum class Entry { None, Executable, PlainFile, Directory, DanglingLink, LinkToExecutable };

void place(const std::string& path, Entry entry, const std::string& scratch) {
    switch (entry) {
    case Entry::None: break;
    case Entry::Executable: writeFile(path, "#!/bin/sh\n", 0755); break;
    case Entry::PlainFile: writeFile(path, "#!/bin/sh\n", 0644); break;
    case Entry::Directory: mkdir(path.c_str(), 0755); break;
    case Entry::DanglingLink: ASSERT_EQ(symlink((scratch + "/missing").c_str(), path.c_str()), 0); break;
    case Entry::LinkToExecutable:
        writeFile(scratch + "/target", "#!/bin/sh\n", 0755);
        ASSERT_EQ(symlink((scratch + "/target").c_str(), path.c_str()), 0);
        break;
    }
}

struct OrderCase {
    const char* name;
    Entry own, cur, path1, path2;
    const char* winner;  // the folder whose file is found, or nullptr
};

TEST_F(Lookup, OwnDirectoryThenCurrentThenPathSkippingWhatCannotRun) {
    const OrderCase cases[] = {
        {"all", Entry::Executable, Entry::Executable, Entry::Executable, Entry::Executable, "own"},
        {"cur", Entry::None, Entry::Executable, Entry::Executable, Entry::None, "cur"},
        {"path", Entry::None, Entry::None, Entry::None, Entry::Executable, "path2"},
        {"skips", Entry::Directory, Entry::PlainFile, Entry::DanglingLink, Entry::Executable, "path2"},
        {"link", Entry::LinkToExecutable, Entry::Executable, Entry::None, Entry::None, "own"},
        {"plain", Entry::PlainFile, Entry::Directory, Entry::PlainFile, Entry::None, nullptr},
        {"nothing", Entry::None, Entry::None, Entry::None, Entry::None, nullptr},
    };
    for (const OrderCase& c : cases) {
        TempFolder scratch;
        const std::string dirs[] = {root / "own", root / "cur", root / "path1", root / "path2"};
        const Entry entries[] = {c.own, c.cur, c.path1, c.path2};
        for (int i = 0; i < 4; ++i) place(dirs[i] + "/" + c.name, entries[i], scratch.path);
        std::string expected = c.winner ? root / (std::string(c.winner) + "/" + c.name) : "";
        EXPECT_EQ(findProgramIn(c.name, searched()), expected) << "case " << c.name;
    }
}

TEST_F(Lookup, ANameWithASlashIsTakenAsGivenAgainstTheCurrentDirectory) {
    ASSERT_EQ(mkdir((root / "cur/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "own/sub").c_str(), 0755), 0);
    writeFile(root / "cur/sub/prog", "#!/bin/sh\n", 0755);
    writeFile(root / "own/sub/other", "#!/bin/sh\n", 0755);
    writeFile(root / "cur/sub/plain", "#!/bin/sh\n", 0644);

    std::string found = findProgramIn("sub/prog", searched());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], '/');
    struct stat a, b;
    ASSERT_EQ(stat(found.c_str(), &a), 0);
    ASSERT_EQ(stat((root / "cur/sub/prog").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);

    EXPECT_EQ(findProgramIn(root / "cur/sub/prog", searched()), root / "cur/sub/prog");
    EXPECT_EQ(findProgramIn("sub/other", searched()), "");  // not searched in the other folders
    EXPECT_EQ(findProgramIn("sub/plain", searched()), "");
    EXPECT_EQ(findProgramIn("sub", searched()), "");
    EXPECT_EQ(findProgramIn("", searched()), "");
}

struct PathCase {
    const char* path;  // nullptr: unset
    std::vector<std::string> tail;
};

TEST_F(Lookup, SearchesOwnDirectoryCurrentDirectoryThenEachPathEntry) {
    const PathCase cases[] = {
        {"/a::/b", {"/a", "", "/b"}},
        {"/only", {"/only"}},
        {"", {""}},
        {":/x:", {"", "/x", ""}},
        {nullptr, {"/bin", "/usr/bin"}},  // the system's default search path
    };
    for (const PathCase& c : cases) {
        WithEnvironment path("PATH", c.path);
        std::vector<std::string> expected = {own, ""};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(programSearchDirectories(), expected) << "PATH " << (c.path ? c.path : "(unset)");
        EXPECT_EQ(pathDirectories(), c.tail) << "PATH " << (c.path ? c.path : "(unset)");
    }
}

TEST_F(Lookup, FindProgramUsesCurrentDirectoryAndPath) {
    writeFile(root / "path1/quorbel-probe", "#!/bin/sh\n", 0755);
    WithEnvironment path("PATH", (root / "path1").c_str());
    EXPECT_EQ(findProgram("quorbel-probe"), root / "path1/quorbel-probe");
    writeFile(root / "cur/quorbel-probe", "#!/bin/sh\n", 0755);
    EXPECT_EQ(findProgram("quorbel-probe"), root / "cur/quorbel-probe");
    EXPECT_EQ(findProgram("quorbel-nowhere"), "");
}

TEST_F(Lookup, FindProgramPrefersTheLaunchersOwnDirectory) {
    // This test program stands for the launcher: a file of its name in the
    // current directory and on PATH loses against the program itself.
    std::string name = std::string(program_invocation_name).substr(std::string(program_invocation_name).rfind('/') + 1);
    writeFile(root / ("cur/" + name), "#!/bin/sh\n", 0755);
    writeFile(root / ("path1/" + name), "#!/bin/sh\n", 0755);
    WithEnvironment path("PATH", (root / "path1").c_str());
    EXPECT_EQ(findProgram(name), own + "/" + name);
}

TEST_F(Lookup, OwnProgramPathAndCurrentDirectory) {
    EXPECT_EQ(ownProgramPath(), own + "/" + std::string(program_invocation_name).substr(
                                               std::string(program_invocation_name).rfind('/') + 1));
    EXPECT_EQ(currentDirectory(), root / "cur");
}

// ---- the names a program is tried under, and the line when none starts -------

std::vector<std::string> namesOf(const ProgramCandidates& candidates) {
    std::vector<std::string> names;
    for (const CandidateName& c : candidates.names) names.push_back(c.name);
    return names;
}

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
    const Args player = {"vsid.exe", "-soundvolume", "60", "117.sid"};
    const Args fullScreen = {"x64.exe", "-cartcrt", "joltrak16k.crt", "-fullscreen", "-cartreset"};
    const Args windowed = {"x64.exe", "-cartcrt", "joltrak16k.crt", "-cartreset"};
    struct Case {
        const char* file;
        const char* name;
        Args given, expected;
    };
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
    for (const Case& c : cases) {
        const ProgramCandidates candidates = programCandidates(c.file);
        const CandidateName* candidate = nullptr;
        for (const CandidateName& n : candidates.names)
            if (n.name == c.name) candidate = &n;
        ASSERT_NE(candidate, nullptr) << c.name;
        EXPECT_EQ(candidateArguments(*candidate, c.given), c.expected) << c.name;
    }
}

TEST(Candidates, AWindowsProgramBeginsWithMZ) {
    TempFolder folder;
    writeFile(folder / "pe.exe", std::string("MZ\x90\0\3\0\0\0", 8), 0755);
    writeFile(folder / "mz", "MZ", 0644);  // executable or not, the header decides
    writeFile(folder / "m", "M", 0755);
    writeFile(folder / "empty", "", 0755);
    writeFile(folder / "elf", "\x7f" "ELF", 0755);
    writeFile(folder / "script", "#!/bin/sh\n", 0755);
    writeFile(folder / "lower", "mz", 0755);
    EXPECT_TRUE(isWindowsProgram(folder / "pe.exe"));
    EXPECT_TRUE(isWindowsProgram(folder / "mz"));
    for (const char* name : {"m", "empty", "elf", "script", "lower", "missing"})
        EXPECT_FALSE(isWindowsProgram(folder / name)) << name;
    EXPECT_FALSE(isWindowsProgram(folder.path));  // a directory
}

struct LineCase {
    const char* what;
    const char* description;
    StartAttempts attempts;
    const char* launcher;
    const char* directory;
    const char* line;
};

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
    auto candidate = [](const char* file, const char* name) {
        for (const CandidateName& n : programCandidates(file).names)
            if (n.name == name) return n;
        return CandidateName{};
    };
    const CandidateName vsid = candidate("vsid.exe", "vsid");
    ASSERT_EQ(vsid.name, "vsid");
    struct Case {
        CandidateName candidate;
        int32_t ranMs;
        int starts;
        bool again;
    };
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
    EXPECT_LE(kQuickEndMs, 1000);
}

TEST(Candidates, TheEndLineSaysHowEachStartEndedInOneLine) {
    const ProgramEnd trapped{410, true, 5}, failed{1203, false, 255}, late{73250, false, 0};
    struct Case {
        const char* what;
        const char* path;
        const ProgramEnd* again;
        int againError;
        std::string line;
    };
    const Case cases[] = {
        {"ended again", "/usr/bin/vsid", &failed, 0,
         "quorbel: the tune player ended by itself: /usr/bin/vsid after 0.41 s (signal 5), and again after "
         "1.20 s (exit code 255) when started without -console\n"},
        {"the second start failed", "/usr/bin/vsid", nullptr, ENOMEM,
         "quorbel: the tune player ended by itself: /usr/bin/vsid after 0.41 s (signal 5), and could not be "
         "started again without -console (" + std::string(std::strerror(ENOMEM)) + ")\n"},
        {"a line break in the path", "/a\nb/vsid", nullptr, 0,
         "quorbel: the tune player ended by itself: /a?b/vsid after 0.41 s (signal 5)\n"},
    };
    for (const Case& c : cases) {
        char buffer[512];
        const size_t length = endedLine(buffer, sizeof buffer, "the tune player", c.path, trapped, c.again,
                                        c.againError, "-console");
        EXPECT_EQ(std::string(buffer, length), c.line) << c.what;
        EXPECT_EQ(std::strlen(buffer), length) << c.what;
    }
    char buffer[512];
    size_t length = endedLine(buffer, sizeof buffer, "the tune player", "/usr/bin/vsid", late, nullptr, 0, "-console");
    EXPECT_EQ(std::string(buffer, length), "quorbel: the tune player ended by itself: /usr/bin/vsid after 73.25 s "
                                           "(exit code 0)\n");
    // Too small a buffer: the line is cut, still ends with its newline and
    // never runs past the buffer.
    for (size_t size : {size_t{2}, size_t{20}, size_t{60}, size_t{100}}) {
        char small[128];
        std::memset(small, '#', sizeof small);
        length = endedLine(small, size, "the tune player", "/usr/bin/vsid", trapped, &failed, 0, "-console");
        EXPECT_EQ(length, size - 1) << size;
        EXPECT_EQ(small[length - 1], '\n') << size;
        EXPECT_EQ(small[length], '\0') << size;
        EXPECT_EQ(small[size], '#') << size;
    }
    EXPECT_EQ(endedLine(buffer, 1, "the tune player", "/usr/bin/vsid", trapped, nullptr, 0, "-console"), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
