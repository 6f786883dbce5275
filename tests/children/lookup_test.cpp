// Where a program file is found: own directory, current directory, PATH.
#include "launcher/platform/linux/program_lookup_posix.h"
#include "tests/children/children_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The directory of this test program, found without /proc/self/exe (from
// argv[0], so before any change of directory).
std::string testProgramDirectory() {
    // program_invocation_name is argv[0], resolved against the current directory; that is why this
    // must run before SetUp changes directory. On failure the result is empty.
    char resolved[PATH_MAX];
    if (!realpath(program_invocation_name, resolved)) return "";
    std::string path = resolved;
    return path.substr(0, path.rfind('/'));
}

// Four search directories, the second of them the current one.
class Lookup : public testing::Test {
protected:
    // An empty root means the temporary folder could not be made.
    void SetUp() override {
        ASSERT_FALSE(root.path.empty());
        own = testProgramDirectory();
        ASSERT_FALSE(own.empty());
        for (const char* dir : {"own", "cur", "path1", "path2"})
            ASSERT_EQ(mkdir((root / dir).c_str(), 0755), 0);
        // here is declared after root, so it is destroyed first and the old directory is restored
        // before the folder is removed.
        here = std::make_unique<InDirectory>(root / "cur");
        ASSERT_TRUE(here->changed);
    }

    std::vector<std::string> searched() const {
        // The empty entry stands for the current directory, so cur is reached only through it;
        // root/own takes the place of the launcher's own directory.
        return {root / "own", "", root / "path1", root / "path2"};
    }

    TempFolder root;
    std::string own;  // the directory of this test program
    std::unique_ptr<InDirectory> here;
};

enum class Entry { None, Executable, PlainFile, Directory, DanglingLink, LinkToExecutable };

// Link targets live in a per-case scratch folder outside the searched directories, so only the
// link itself can be found. A failing ASSERT returns from place alone.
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

// Cases in order: the first entry wins, and a directory, a non-executable file and a dangling link
// are skipped. A link to an executable counts, and its own path is returned, not the target.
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
        // Each case uses its own file name, so files from earlier cases in the same directories
        // cannot change its result.
        for (int i = 0; i < 4; ++i) place(dirs[i] + "/" + c.name, entries[i], scratch.path);
        std::string expected = c.winner ? root / (std::string(c.winner) + "/" + c.name) : "";
        EXPECT_EQ(findProgramIn(c.name, searched()), expected) << "case " << c.name;
    }
}

// A name containing a slash is resolved against the current directory only and returned absolute.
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
    // Checking the inode instead of the string tests that this is the same file however the path
    // is spelled.
    EXPECT_EQ(a.st_ino, b.st_ino);

    // An absolute name comes back exactly as given.
    EXPECT_EQ(findProgramIn(root / "cur/sub/prog", searched()), root / "cur/sub/prog");
    EXPECT_EQ(findProgramIn("sub/other", searched()), "");  // not searched in the other folders
    // A non-executable file, a directory and the empty name are all not found.
    EXPECT_EQ(findProgramIn("sub/plain", searched()), "");
    EXPECT_EQ(findProgramIn("sub", searched()), "");
    EXPECT_EQ(findProgramIn("", searched()), "");
}

struct PathCase {
    const char* path;  // nullptr: unset
    std::vector<std::string> tail;
};

TEST_F(Lookup, SearchesOwnDirectoryCurrentDirectoryThenEachPathEntry) {
    // PATH is split on ':', and each empty entry is kept as "" (the current directory). An unset
    // PATH gives /bin then /usr/bin.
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
    // The current directory is searched before PATH, so the new copy in cur now wins.
    EXPECT_EQ(findProgram("quorbel-probe"), root / "cur/quorbel-probe");
    EXPECT_EQ(findProgram("quorbel-nowhere"), "");
}

// The test program's own base name is used, so its own directory must outrank the copies in cur
// and on PATH.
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
    // root holds a resolved path, so this string comparison holds even where the temporary
    // directory is reached through a link.
    EXPECT_EQ(currentDirectory(), root / "cur");
}

// ---- what the kernel would make of a file --------------------------------------

TEST(Candidates, AWindowsProgramBeginsWithMZ) {
    TempFolder folder;
    // Only the first two bytes are read: "MZ" exactly, case-sensitive, whatever the permissions.
    // Shorter files, other headers, a missing file and a directory are all not Windows programs.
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

}  // namespace
