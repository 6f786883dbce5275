// The game's files on Linux, against real folders: what counts as a
// readable file, the launcher's own folder (here the test program's) and
// the name of the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/platform/platform.h"
#include "tests/children/children_testing.h"

using platform::GameFile;

namespace {

std::string ownFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

std::string currentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(GameFiles, OnlyARegularFileThatOpensIsReadable) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    writeFile(folder / "file", "x", 0644);
    writeFile(folder / "empty", "", 0644);
    writeFile(folder / "locked", "x", 0000);
    ASSERT_EQ(mkdir((folder / "folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", (folder / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (folder / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("folder", (folder / "folder link").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);  // opening it must not wait for a writer
    // Root opens any file: a locked one is readable to it.
    const GameFile locked = geteuid() == 0 ? GameFile::Readable : GameFile::Unreadable;
    const struct {
        const char* name;
        GameFile is;
    } cases[] = {
        {"file", GameFile::Readable},     {"empty", GameFile::Readable},   {"locked", locked},
        {"link", GameFile::Readable},     {"missing", GameFile::Missing},  {"folder", GameFile::Missing},
        {"dangling", GameFile::Missing},  {"folder link", GameFile::Missing}, {"fifo", GameFile::Missing},
        {"file/under", GameFile::Missing},
    };
    InDirectory in(folder.path);
    ASSERT_TRUE(in.changed);
    for (const auto& c : cases) EXPECT_EQ(platform::gameFileHere(c.name), c.is) << c.name;
}

TEST(GameFiles, BesideTheLauncherMeansInTheProgramFilesFolder) {
    const std::string name = "quorbel-game-files-" + std::to_string(getpid()) + ".sid";
    const std::string path = ownFolder() + "/" + name;
    TempFolder elsewhere;
    InDirectory in(elsewhere.path);
    EXPECT_EQ(platform::gameFileBesideLauncher(name.c_str()), GameFile::Missing);
    writeFile(path, "", 0644);
    EXPECT_EQ(platform::gameFileBesideLauncher(name.c_str()), GameFile::Readable);
    EXPECT_EQ(platform::gameFileHere(name.c_str()), GameFile::Missing) << "not in the current directory";
    std::filesystem::remove(path);
}

TEST(GameFiles, EnteringTheLaunchersFolderMakesItCurrent) {
    TempFolder elsewhere;
    InDirectory in(elsewhere.path);
    ASSERT_EQ(currentFolder(), elsewhere.path);
    EXPECT_TRUE(platform::enterLauncherFolder());
    EXPECT_EQ(currentFolder(), ownFolder());
}

TEST(GameFiles, TheCurrentDirectorysNameFitsOrIsNotGiven) {
    TempFolder folder;
    const std::string inner = folder / "Spiele f\xc3\xbcr J\xc3\xb6ltrak";
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    InDirectory in(inner);
    char name[PATH_MAX];
    ASSERT_TRUE(platform::currentDirectoryName(name, sizeof name));
    EXPECT_EQ(std::string(name), inner);
    char small[8];
    EXPECT_FALSE(platform::currentDirectoryName(small, sizeof small));
    EXPECT_TRUE(platform::currentDirectoryName(name, inner.size() + 1)) << "exactly its length and the zero";
    EXPECT_FALSE(platform::currentDirectoryName(name, inner.size()));

    ASSERT_EQ(rmdir(inner.c_str()), 0);
    EXPECT_FALSE(platform::currentDirectoryName(name, sizeof name)) << "a deleted directory has no name";
    EXPECT_EQ(platform::gameFileHere("117.sid"), GameFile::Missing);
}

}  // namespace
