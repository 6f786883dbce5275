// startProgram and the tune player's second start when memory runs out: for
// every n, the n-th allocation and all after it fail (tests/support/
// failing_allocation). Whatever n, nothing throws out of startProgram; a
// program that started is held (a kept one can be stopped), one that did not
// leaves no process behind, and what stderr got is one line.
#include "launcher/children/children.h"
#include "launcher/platform/linux/side_wait.h"
#include "tests/children/children_testing.h"
#include "tests/support/failing_allocation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

namespace {

const char* const PlayerParameters = "-soundvolume 60 117.sid";
const char* const WindowedParameters = "-cartcrt joltrak16k.crt -cartreset";

// How each program is laid out: beside the launcher as the .exe is not;
// vsid and x64sc on PATH (the play folder's bin).
class OutOfMemory : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(play.path.empty());
        ASSERT_EQ(mkdir((play / "bin").c_str(), 0755), 0);
        here = std::make_unique<InDirectory>(play.path);
        path = std::make_unique<WithEnvironment>("PATH", (play / "bin").c_str());
    }
    void TearDown() override {
        allocateFreely();
        path.reset();
        here.reset();
        EXPECT_TRUE(hasNoChildren());
    }

    // Every n from 0 until a start no longer runs out of memory: `start`
    // makes the start under the limit, `check` (with memory again) looks at
    // what it left. Returns how many allocations the start needs.
    template <typename Start, typename Check>
    long sweep(Start start, Check check) {
        for (long n = 0; n < 100000; ++n) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(n));
            CapturedStandardError err(play / "stderr.txt");
            failAllocationsAfter(n);
            StartResult result;
            bool threw = false;
            try {
                result = start();
            } catch (...) {
                threw = true;
            }
            const bool ranOut = allocationRefused();
            allocateFreely();
            EXPECT_FALSE(threw);
            const std::string told = err.text();
            EXPECT_LE(std::count(told.begin(), told.end(), '\n'), 1) << told;
            check(result, told, ranOut);
            if (!ranOut) return n;
        }
        ADD_FAILURE() << "the start never got enough memory";
        return -1;
    }

    TempFolder play;
    std::unique_ptr<InDirectory> here;
    std::unique_ptr<WithEnvironment> path;
};

TEST_F(OutOfMemory, TheEmulatorStartsOrSaysSoWithoutThrowing) {
    writeFile(play / "bin/x64sc", "#!/bin/sh\nexit 0\n", 0755);
    int started = 0, failed = 0;
    sweep([] { return startProgram("x64.exe", WindowedParameters); },
          [&](const StartResult& result, const std::string& told, bool ranOut) {
              EXPECT_EQ(result.program, nullptr);
              if (result.started) {
                  ++started;
                  EXPECT_EQ(told, "");
                  pid_t pid;
                  while ((pid = waitpid(-1, nullptr, 0)) < 0 && errno == EINTR) {
                  }
                  EXPECT_GT(pid, 0);
              } else {
                  ++failed;
                  EXPECT_TRUE(ranOut);
                  // x64sc is there and runs: only memory can have stopped
                  // the start, and the line says just that.
                  EXPECT_EQ(told, "quorbel: cannot start the emulator: out of memory\n");
                  EXPECT_EQ(result.failure, "");
              }
          });
    EXPECT_GT(failed, 0);
    EXPECT_GT(started, 0);
}

TEST_F(OutOfMemory, AMissingEmulatorIsSaidInOneLineWhateverMemoryIsLeft) {
    int shortLines = 0, fullLines = 0;
    sweep([] { return startProgram("x64.exe", WindowedParameters); },
          [&](const StartResult& result, const std::string& told, bool) {
              EXPECT_FALSE(result.started);
              if (told == "quorbel: cannot start the emulator: out of memory\n") {
                  ++shortLines;
                  EXPECT_EQ(result.failure, "");
              } else {
                  ++fullLines;
                  EXPECT_NE(told.find("x64.exe, x64sc, x64 not found"), std::string::npos) << told;
              }
          });
    EXPECT_GT(shortLines, 0);
    EXPECT_GT(fullLines, 0);
}

// The tune player ends at once on the console and plays without it: under
// every limit its start either fails cleanly or gives a kept program, which
// may be started a second time (when the limit left memory to prepare that)
// and is stopped in the end.
TEST_F(OutOfMemory, TheKeptPlayerIsHeldAndStoppableUnderEveryLimit) {
    writeFile(play / "bin/vsid", playerScript("console-exits", ""), 0755);
    int again = 0, notAgain = 0, failed = 0;
    sweep([] { return startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle); },
          [&](const StartResult& result, const std::string& told, bool) {
              if (!result.started) {
                  ++failed;
                  EXPECT_EQ(result.program, nullptr);
                  EXPECT_EQ(told, "quorbel: cannot start the tune player: out of memory\n");
                  EXPECT_EQ(sideWaitDescriptor(), -1);
                  return;
              }
              ChildProgram* program = result.program;
              ASSERT_NE(program, nullptr);
              const int fd = sideWaitDescriptor();
              ASSERT_GE(fd, 0);
              pollfd end{fd, POLLIN, 0};
              ASSERT_EQ(poll(&end, 1, 5000), 1);
              CapturedStandardError endTold(play / "end.txt");
              failAllocationsAfter(0);  // the end is taken without any memory
              sideWaitReady();
              allocateFreely();
              const std::string line = endTold.text();
              const std::string ended = "quorbel: the tune player ended by itself";
              const std::string after = " after [0-9]+\\.[0-9]{2} s \\(exit code 5\\)";
              if (windowsToWithdraw() != 0) {
                  ++again;  // the second start runs: stopped as the record says
                  EXPECT_EQ(windowsToWithdraw(), program->processId);
                  EXPECT_TRUE(std::regex_match(line, std::regex(ended + ": " + play.path + "/bin/vsid" + after +
                                                                "; started again without -console\n")))
                      << line;
                  EXPECT_EQ(stopProgram(program), 0);
                  EXPECT_EQ(waitpid(program->processId, nullptr, 0), program->processId);
              } else {
                  ++notAgain;  // nothing prepared for a second start: ended, said without the path, reaped
                  EXPECT_TRUE(std::regex_match(line, std::regex(ended + after + "\n"))) << line;
                  EXPECT_EQ(stopProgram(program), 0);
              }
              EXPECT_EQ(sideWaitDescriptor(), -1);
              close(static_cast<int>(program->process));
              delete program;
          });
    EXPECT_GT(failed, 0);
    EXPECT_GT(notAgain, 0);
    EXPECT_GT(again, 0);
}

}  // namespace
