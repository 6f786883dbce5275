// Starting and stopping real processes: the stand-in program installed as
// vsid.exe and x64.exe in a temporary play folder.
#include "launcher/children/children.h"
#include "launcher/children/vice_dialect.h"
#include "launcher/platform/linux/program_lookup_posix.h"
#include "launcher/platform/linux/side_wait.h"
#include "tests/children/children_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
// The seccomp filter that takes close_range away.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cstddef>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the stand-in wrote about itself.
struct Record {
    std::vector<std::string> args;
    std::string cwd;
    pid_t pid = 0, ppid = 0, sid = 0;
    std::string streams[3];
    std::set<int> fds;
};

void pause10ms() {
    const timespec step = {0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
}

// Waits for the record file to appear (the stand-in writes it atomically
// once it runs); none after 20 s, which only a stand-in that never ran takes.
std::optional<Record> waitForRecord(const std::string& path) {
    for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; ++i) pause10ms();
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Record r;
    std::string line;
    bool complete = false;
    while (std::getline(in, line)) {
        if (line == "end") complete = true;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "arg") r.args.push_back(value);
        else if (key == "cwd") r.cwd = value;
        else if (key == "pid") r.pid = std::stoi(value);
        else if (key == "ppid") r.ppid = std::stoi(value);
        else if (key == "sid") r.sid = std::stoi(value);
        else if (key == "stdin") r.streams[0] = value;
        else if (key == "stdout") r.streams[1] = value;
        else if (key == "stderr") r.streams[2] = value;
        else if (key == "fd") r.fds.insert(std::stoi(value));
    }
    if (!complete) return std::nullopt;
    return r;
}

std::string streamTarget(int fd) {
    char path[64], target[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(path, target, sizeof target - 1);
    return n < 0 ? std::string("closed") : std::string(target, static_cast<size_t>(n));
}

// The process a pidfd refers to, from the kernel's fdinfo.
pid_t pidOfPidfd(int fd) {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pid:", 0) == 0) return std::stoi(line.substr(4));
    return 0;
}

// The processes whose parent is this one, from /proc.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        size_t close = stat.rfind(')');  // the command name may hold spaces
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

// Reaps pid and returns its wait status (-1 if it is not our child).
int reap(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    return got == pid ? status : -1;
}

bool killedBySigkill(int status) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
bool exitedWith(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

const char* const PlayerParameters = "-soundvolume 60 117.sid";

// From now on close_range fails with ENOSYS in this process and what it
// starts, as on a kernel before 5.9. A seccomp filter cannot be taken off
// again, so only a process forked for the purpose calls this.
bool withoutCloseRange() {
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A play folder with the stand-in as vsid.exe and x64.exe, made the current
// directory. Everything started is killed and reaped at the end.
class Spawn : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(play.path.empty());
        install(play / "vsid.exe");
        install(play / "x64.exe");
        here = std::make_unique<InDirectory>(play.path);
        ASSERT_TRUE(here->changed);
    }

    void TearDown() override {
        // Only children not reaped yet: their ids cannot have been reused.
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) != 0) continue;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Whatever else is left (a start the test never saw running) is a
        // fault; end it so that it cannot spoil the tests that follow.
        for (pid_t pid : childrenOfThisProcess()) {
            ADD_FAILURE() << "child " << pid << " left running";
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (ChildProgram* program : kept) {
            if (program->process >= 0) close(program->process);
            delete program;
        }
        EXPECT_TRUE(hasNoChildren());
    }

    static void install(const std::string& path) {
        std::filesystem::copy_file(QUORBEL_STANDIN, path);
        chmod(path.c_str(), 0755);
    }

    // Remembers a start for the clean-up; a ChildProgram is given back.
    ChildProgram* keep(StartResult result) {
        if (!result.program) return nullptr;
        ChildProgram* program = result.program;
        kept.push_back(program);
        return program;
    }

    std::optional<Record> recordOf(const std::string& path) {
        std::optional<Record> r = waitForRecord(path);
        if (r) started.push_back(r->pid);
        return r;
    }

    TempFolder play;
    std::unique_ptr<InDirectory> here;
    std::vector<pid_t> started;
    std::vector<ChildProgram*> kept;
};

struct ChildCase {
    const char* file;
    const char* parameters;
    uint32_t options;
    std::vector<std::string> args;
};

TEST_F(Spawn, ChildGetsItsArgumentsCurrentDirectorySessionAndStreams) {
    const ChildCase cases[] = {
        {"vsid.exe", PlayerParameters, Hidden | KeepHandle, {"vsid.exe", "-soundvolume", "60", "117.sid"}},
        {"x64.exe", "-cartcrt joltrak16k.crt -fullscreen -cartreset", 0,
         {"x64.exe", "-cartcrt", "joltrak16k.crt", "-fullscreen", "-cartreset"}},
        {"x64.exe", "-cartcrt joltrak16k.crt -cartreset", 0,
         {"x64.exe", "-cartcrt", "joltrak16k.crt", "-cartreset"}},
        {"vsid.exe", "", Hidden, {"vsid.exe"}},
        {"\"vsid.exe\"", "-x \"a b\" c\\\"d \"\"", KeepHandle, {"vsid.exe", "-x", "a b", "c\"d", ""}},
    };
    // A descriptor the test leaves open on exec, low and high: no child may get it.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    ASSERT_EQ(dup2(leaked, 100), 100);
    std::set<int> ownStandard;
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ownStandard.insert(fd);

    for (const ChildCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.parameters);
        std::string recordPath = play / (c.args[0] + ".record");
        unlink(recordPath.c_str());
        StartResult result = startProgram(c.file, c.parameters, "", c.options);
        ASSERT_TRUE(result.started);
        std::optional<Record> r = recordOf(recordPath);
        ASSERT_TRUE(r);

        EXPECT_EQ(r->args, c.args);
        EXPECT_EQ(r->cwd, play.path);
        EXPECT_EQ(r->ppid, getpid());
        EXPECT_EQ(r->sid, r->pid);  // a session of its own, hidden or not
        bool hidden = (c.options & Hidden) != 0;
        for (int fd = 0; fd < 3; ++fd)
            EXPECT_EQ(r->streams[fd], hidden ? "/dev/null" : streamTarget(fd)) << "stream " << fd;
        EXPECT_EQ(r->fds, (hidden ? std::set<int>{0, 1, 2} : ownStandard));

        if (c.options & KeepHandle) {
            ChildProgram* program = keep(result);
            ASSERT_NE(program, nullptr);
            EXPECT_EQ(program->processId, r->pid);
            EXPECT_EQ(program->options, c.options);
            ASSERT_GE(program->process, 0);
            EXPECT_EQ(pidOfPidfd(program->process), r->pid);
            EXPECT_EQ(fcntl(program->process, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        } else {
            EXPECT_EQ(result.program, nullptr);
        }
    }
    close(leaked);
    close(100);
}

// Where the kernel has no close_range, both ways of starting a program still
// keep every descriptor above 2 from it: the one bound to the launcher (its
// child closes them one by one) and the one on its own (posix_spawn, after
// the launcher marked them close-on-exec one by one).
TEST_F(Spawn, WithoutCloseRangeNoChildGetsADescriptorAbove2) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // In the forked process: no gtest assertions, a line on the report
        // pipe for each fault, exit status 0 when there was none.
        close(report[0]);
        std::string faults;
        int leaked = open("/dev/null", O_RDONLY);  // inheritable, low and high
        if (leaked < 3 || dup2(leaked, 100) != 100) faults += "no descriptors to leak\n";
        std::set<int> ownStandard;
        for (int fd = 0; fd < 3; ++fd)
            if (fcntl(fd, F_GETFD) != -1) ownStandard.insert(fd);
        if (!withoutCloseRange()) faults += "no seccomp filter: " + std::string(std::strerror(errno)) + "\n";
        if (syscall(__NR_close_range, 200U, 200U, 0U) != -1 || errno != ENOSYS)
            faults += "close_range still answers\n";
        const ChildCase cases[] = {
            {"vsid.exe", PlayerParameters, Hidden | KeepHandle, {}},  // bound: vfork
            {"x64.exe", "-cartcrt joltrak16k.crt -cartreset", 0, {}},  // on its own: posix_spawn
        };
        for (const ChildCase& c : cases) {
            std::string recordPath = play / (std::string(c.file) + ".record");
            unlink(recordPath.c_str());
            if (!startProgram(c.file, c.parameters, "", c.options).started) {
                faults += std::string(c.file) + " did not start\n";
                continue;
            }
            std::optional<Record> r = waitForRecord(recordPath);
            if (!r) {
                faults += std::string(c.file) + " wrote no record\n";
                continue;
            }
            const std::set<int> expected = (c.options & Hidden) ? std::set<int>{0, 1, 2} : ownStandard;
            if (r->fds != expected) {
                faults += std::string(c.file) + " has descriptors";
                for (int fd : r->fds) faults += " " + std::to_string(fd);
                faults += "\n";
            }
            kill(r->pid, SIGKILL);
            waitpid(r->pid, nullptr, 0);
        }
        if (write(report[1], faults.data(), faults.size()) < 0) _exit(2);
        _exit(faults.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string faults;
    char buffer[256];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) faults.append(buffer, static_cast<size_t>(got));
    close(report[0]);
    EXPECT_EQ(faults, "");
    EXPECT_TRUE(exitedWith(reap(tester), 0));
}

TEST_F(Spawn, ShortFormStartsWithoutOptions) {
    StartResult result = startProgram("x64.exe", "-cartcrt joltrak16k.crt -cartreset");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.program, nullptr);
    std::optional<Record> r = recordOf(play / "x64.exe.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, (std::vector<std::string>{"x64.exe", "-cartcrt", "joltrak16k.crt", "-cartreset"}));
    EXPECT_EQ(r->streams[1], streamTarget(1));
}

TEST_F(Spawn, GivenWorkingDirectoryIsTheChildsButTheProgramIsFoundFromTheLaunchers) {
    TempFolder elsewhere;
    for (uint32_t options : {0u, uint32_t(Hidden | KeepHandle)}) {
        SCOPED_TRACE(options);
        std::string recordPath = elsewhere / "vsid.exe.record";
        unlink(recordPath.c_str());
        StartResult result = startProgram("vsid.exe", PlayerParameters, elsewhere.path.c_str(), options);
        keep(result);
        ASSERT_TRUE(result.started);
        std::optional<Record> r = recordOf(recordPath);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->cwd, elsewhere.path);
    }
}

struct FailureCase {
    const char* name;
    const char* workingDirectory;
};

TEST_F(Spawn, ProgramThatCannotRunGivesZeroAndLeavesNoChild) {
    ASSERT_EQ(mkdir((play / "folder.exe").c_str(), 0755), 0);
    writeFile(play / "plain.exe", "#!/bin/sh\nexit 0\n", 0644);
    ASSERT_EQ(symlink((play / "gone.exe").c_str(), (play / "dangling.exe").c_str()), 0);
    writeFile(play / "badinterp.exe", "#!/nonexistent\n", 0755);
    writeFile(play / "garbage.exe", std::string("\x7f" "ELF\x02\x01\x01 not really", 18), 0755);
    const FailureCase cases[] = {
        {"missing.exe", ""},    {"folder.exe", ""},  {"plain.exe", ""},
        {"dangling.exe", ""},   {"badinterp.exe", ""}, {"garbage.exe", ""},
        {"vsid.exe", "/nonexistent-working-directory"},  // found, but the child cannot start there
        {"", ""},
    };
    for (const FailureCase& c : cases) {
        for (uint32_t options : {0u, uint32_t(Hidden), uint32_t(KeepHandle), uint32_t(Hidden | KeepHandle)}) {
            SCOPED_TRACE(std::string(c.name) + " options " + std::to_string(options));
            StartResult result = startProgram(c.name, PlayerParameters, c.workingDirectory, options);
            EXPECT_FALSE(result.started);
            EXPECT_EQ(result.program, nullptr);
            EXPECT_TRUE(hasNoChildren());
        }
    }
}

TEST_F(Spawn, StopProgramKillsAKeptProgram) {
    ChildProgram* program = keep(startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle));
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(recordOf(play / "vsid.exe.record"));
    EXPECT_EQ(stopProgram(program), 0);
    EXPECT_TRUE(killedBySigkill(reap(program->processId)));
    // Ended and reaped: stopping again is harmless, and the record stays as it was.
    EXPECT_EQ(stopProgram(program), 0);
    EXPECT_EQ(program->options, uint32_t(Hidden | KeepHandle));
    EXPECT_GE(fcntl(program->process, F_GETFD), 0);  // the pidfd is not closed by stopping
}

TEST_F(Spawn, StopProgramWithoutPidfdUsesTheProcessId) {
    ChildProgram* program = keep(startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle));
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(recordOf(play / "vsid.exe.record"));
    ChildProgram byId;
    byId.process = -1;
    byId.processId = program->processId;
    EXPECT_EQ(stopProgram(&byId), 0);
    EXPECT_TRUE(killedBySigkill(reap(program->processId)));
}

TEST_F(Spawn, StopProgramOfNothingDoesNothing) {
    StartResult result = startProgram("x64.exe", "-cartcrt joltrak16k.crt -cartreset", "", 0);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.program, nullptr);
    std::optional<Record> r = recordOf(play / "x64.exe.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(stopProgram(nullptr), 0);

    // A record without a process must not turn into kill(0), which would hit
    // the caller's whole process group: try it in a group of its own.
    pid_t probe = fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
        setpgid(0, 0);
        ChildProgram none;
        none.process = -1;
        none.processId = 0;
        _exit(stopProgram(&none) == 0 ? 0 : 1);
    }
    EXPECT_TRUE(exitedWith(reap(probe), 0));

    // The unrelated child is still running and ends normally when told to.
    std::ofstream(play / "x64.exe.record.stop") << "";
    EXPECT_TRUE(exitedWith(reap(r->pid), 0));
}

// Starts a child from an intermediate process (standing in for the
// launcher), kills the intermediate with SIGKILL and returns the child's
// wait status: this process collects orphans as their subreaper.
int statusAfterLauncherIsKilled(const std::string& recordPath, const char* file,
                                const char* parameters, uint32_t options) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int report[2];
    if (pipe(report) != 0) return -2;
    pid_t launcher = fork();
    if (launcher == 0) {
        close(report[0]);
        char ok = startProgram(file, parameters, "", options).started ? 1 : 0;
        if (write(report[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(report[1]);
    char ok = 0;
    ssize_t got = launcher > 0 ? read(report[0], &ok, 1) : -1;
    close(report[0]);
    std::optional<Record> r = (got == 1 && ok) ? waitForRecord(recordPath) : std::nullopt;
    if (launcher > 0) {
        kill(launcher, SIGKILL);
        reap(launcher);
    }
    int status = -2;
    if (r) {
        if (!(options & KeepHandle)) std::ofstream(recordPath + ".stop") << "";
        status = reap(r->pid);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    return status;
}

TEST_F(Spawn, KeptProgramEndsWithTheLauncher) {
    WithEnvironment limit("QUORBEL_STANDIN_SECONDS", "20");  // a stand-in left unbound gives up by itself
    int status = statusAfterLauncherIsKilled(play / "vsid.exe.record", "vsid.exe", PlayerParameters,
                                             Hidden | KeepHandle);
    EXPECT_TRUE(killedBySigkill(status)) << "wait status " << status;
}

TEST_F(Spawn, UnkeptProgramOutlivesTheLauncher) {
    WithEnvironment limit("QUORBEL_STANDIN_SECONDS", "20");
    int status = statusAfterLauncherIsKilled(play / "x64.exe.record", "x64.exe",
                                             "-cartcrt joltrak16k.crt -cartreset", 0);
    EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status;
}

// ---- the names Linux users have, and Windows programs through Wine -----------

const char* const WindowedParameters = "-cartcrt joltrak16k.crt -cartreset";
const char* const FullScreenParameters = "-cartcrt joltrak16k.crt -fullscreen -cartreset";
const std::vector<std::string> PlayerArguments = {"-soundvolume", "60", "117.sid"};
const std::vector<std::string> WindowedArguments = {"-cartcrt", "joltrak16k.crt", "-cartreset"};
const std::vector<std::string> FullScreenArguments = {"-cartcrt", "joltrak16k.crt", "-fullscreen", "-cartreset"};
// What the Linux builds get in their own words: the tune player on the
// console, the emulator's full screen as the option that it knows.
const std::vector<std::string> LinuxPlayerArguments = {"-console", "-soundvolume", "60", "117.sid"};
const std::vector<std::string> LinuxFullScreenArguments = {"-cartcrt", "joltrak16k.crt", "-VICIIfull", "-cartreset"};

std::vector<std::string> withName(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {name};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}

// Whether binfmt_misc hands "MZ" files to an interpreter (wine-binfmt): then
// the kernel runs a Windows program itself and never says ENOEXEC.
bool kernelRunsWindowsPrograms() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/sys/fs/binfmt_misc", ignored)) {
        std::string name = entry.path().filename().string();
        if (name == "register" || name == "status") continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.rfind("enabled", 0) == 0 && text.find("magic 4d5a") != std::string::npos) return true;
    }
    return false;
}

// A file that begins like a Windows program; the kernel will not run it.
void placeWindowsProgram(const std::string& path) {
    writeFile(path, std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0", 16) + "not really a PE file", 0755);
}

// The play folder without any .exe: the children are found, if at all,
// under their Linux names, on a PATH that holds only the folder bin (plus
// whatever a case adds). Nothing of the machine's own PATH is searched, so
// a real vsid or x64sc installed there never runs.
class Names : public Spawn {
protected:
    void SetUp() override {
        Spawn::SetUp();
        unlink((play / "vsid.exe").c_str());
        unlink((play / "x64.exe").c_str());
        ASSERT_FALSE(bin.path.empty());
        path = std::make_unique<WithEnvironment>("PATH", bin.path.c_str());
    }
    void TearDown() override {
        Spawn::TearDown();
        path.reset();
    }

    // The stand-in as `name` on PATH.
    void onPath(const std::string& name) { install(bin / name); }

    // Which records exist in the folder now.
    std::set<std::string> recordsIn(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".record") == 0)
                names.insert(name.substr(0, name.size() - 7));
        }
        return names;
    }

    // Starts the tune player and checks what a hidden, kept start left: the
    // record in recordName (arguments `args`, the play folder, a session of
    // its own under this process, streams on /dev/null) and a ChildProgram
    // that holds that very process. The program, or nullptr after a failure.
    ChildProgram* startKeptPlayer(const std::string& recordName, const std::vector<std::string>& args) {
        StartResult player = startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle);
        EXPECT_TRUE(player.started);
        ChildProgram* program = keep(player);
        std::optional<Record> r = recordOf(play / recordName);
        EXPECT_TRUE(r);
        if (!program || !r) return nullptr;
        EXPECT_EQ(r->args, args);
        EXPECT_EQ(r->cwd, play.path);
        EXPECT_EQ(r->ppid, getpid());
        EXPECT_EQ(r->sid, r->pid);
        for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(r->streams[fd], "/dev/null") << "stream " << fd;
        EXPECT_EQ(r->fds, (std::set<int>{0, 1, 2}));
        EXPECT_EQ(program->processId, r->pid);
        EXPECT_EQ(pidOfPidfd(program->process), r->pid);
        return program;
    }

    // Starts the emulator with `parameters` and checks its record in
    // recordName (written anew): arguments `args`, the play folder, a session
    // of its own, nothing kept.
    void startEmulator(const char* parameters, const std::string& recordName, const std::vector<std::string>& args) {
        unlink((play / recordName).c_str());
        StartResult emulator = startProgram("x64.exe", parameters);
        EXPECT_TRUE(emulator.started);
        EXPECT_EQ(emulator.program, nullptr);
        std::optional<Record> e = recordOf(play / recordName);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->args, args);
        EXPECT_EQ(e->cwd, play.path);
        EXPECT_EQ(e->sid, e->pid);
    }

    TempFolder bin;
    std::unique_ptr<WithEnvironment> path;
};

TEST_F(Names, TheLinuxNamesOnPathStartWithTheirOwnNameAndTheirOwnOptions) {
    onPath("vsid");
    onPath("x64sc");

    ChildProgram* program = startKeptPlayer("vsid.record", withName("vsid", LinuxPlayerArguments));
    ASSERT_NE(program, nullptr);

    startEmulator(WindowedParameters, "x64sc.record", withName("x64sc", WindowedArguments));
    startEmulator(FullScreenParameters, "x64sc.record", withName("x64sc", LinuxFullScreenArguments));

    // The kept player is stopped as the .exe one is.
    EXPECT_EQ(stopProgram(program), 0);
    EXPECT_TRUE(killedBySigkill(reap(program->processId)));
    EXPECT_EQ(recordsIn(play.path), (std::set<std::string>{"vsid", "x64sc"}));
}

// Where each candidate lies: "" nowhere, "cur" in the current directory
// (the play folder), "path" on PATH, "cur-broken" in the current directory
// but unable to run (a bad interpreter).
struct OrderCase {
    const char* file;
    std::vector<std::pair<const char*, const char*>> places;  // name, where
    const char* winner;
};

TEST_F(Names, TheFirstCandidateThatStartsWinsWhereverItLies) {
    const OrderCase cases[] = {
        {"vsid.exe", {{"vsid.exe", "cur"}, {"vsid", "path"}}, "vsid.exe"},
        {"vsid.exe", {{"vsid.exe", "path"}, {"vsid", "cur"}}, "vsid.exe"},  // the name's order, not the place's
        {"vsid.exe", {{"vsid", "cur"}}, "vsid"},
        {"vsid.exe", {{"vsid.exe", "cur-broken"}, {"vsid", "path"}}, "vsid"},
        {"x64.exe", {{"x64.exe", "cur"}, {"x64sc", "path"}, {"x64", "path"}}, "x64.exe"},
        {"x64.exe", {{"x64sc", "path"}, {"x64", "path"}}, "x64sc"},
        {"x64.exe", {{"x64sc", "cur-broken"}, {"x64", "path"}}, "x64"},
        {"x64.exe", {{"x64", "path"}}, "x64"},
        {"x64.exe", {{"x64", "cur"}, {"x64sc", "path"}}, "x64sc"},
    };
    for (const OrderCase& c : cases) {
        TempFolder cur, onPathHere;
        InDirectory inside(cur.path);
        ASSERT_TRUE(inside.changed);
        WithEnvironment pathHere("PATH", onPathHere.path.c_str());
        std::string layout;
        for (const auto& [name, where] : c.places) {
            layout += std::string(name) + "@" + where + " ";
            if (std::string(where) == "cur") install(cur / name);
            else if (std::string(where) == "path") install(onPathHere / name);
            else writeFile(cur / name, "#!/nonexistent/interpreter\n", 0755);
        }
        SCOPED_TRACE(layout);
        bool kept = std::string(c.file) == "vsid.exe";
        StartResult result = startProgram(c.file, kept ? PlayerParameters : WindowedParameters, "",
                                          kept ? Hidden | KeepHandle : 0);
        keep(result);
        ASSERT_TRUE(result.started);
        std::optional<Record> r = recordOf(cur / (std::string(c.winner) + ".record"));
        ASSERT_TRUE(r);
        const std::string winner = c.winner;
        EXPECT_EQ(r->args, withName(winner, !kept               ? WindowedArguments
                                            : winner == "vsid" ? LinuxPlayerArguments
                                                               : PlayerArguments));
        EXPECT_EQ(r->cwd, cur.path);
        pause10ms();
        EXPECT_EQ(recordsIn(cur.path), std::set<std::string>{c.winner}) << "only the winner ran";
        if (kept) {
            stopProgram(result.program);
            reap(result.program->processId);
        } else {
            std::ofstream(cur / (std::string(c.winner) + ".record.stop")) << "";
            EXPECT_TRUE(exitedWith(reap(r->pid), 0));
        }
    }
}

TEST_F(Names, NoCandidateAnywhereSaysWhatWasTriedAndWhereInOneLine) {
    std::string own = ownProgramPath();
    ASSERT_FALSE(own.empty());
    struct Case {
        const char* file;
        const char* parameters;
        uint32_t options;
        std::string line;
    };
    const Case cases[] = {
        {"x64.exe", WindowedParameters, 0,
         "quorbel: cannot start the emulator: x64.exe, x64sc, x64 not found beside " + own + ", in " +
             play.path + " or on PATH\n"},
        {"vsid.exe", PlayerParameters, Hidden | KeepHandle,
         "quorbel: cannot start the tune player: vsid.exe, vsid not found beside " + own + ", in " +
             play.path + " or on PATH\n"},
        {"other.exe", "", 0, ""},  // not one of the launcher's programs: nothing to tell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CapturedStandardError captured(bin / "stderr.txt");
        StartResult result = startProgram(c.file, c.parameters, "", c.options);
        std::string told = captured.text();
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.program, nullptr);
        EXPECT_EQ(told, c.line);
        EXPECT_TRUE(hasNoChildren());
        // The result says the same, for a box: the line's facts, no more.
        if (!c.line.empty())
            EXPECT_EQ(": " + result.failure + "\n", c.line.substr(c.line.find(": ", 9))) << c.line;
        else
            EXPECT_EQ(result.failure, std::string(c.file) + " not found beside " + own + ", in " + play.path +
                                          " or on PATH");
    }
}

TEST_F(Names, AStandardErrorWithoutReaderDoesNotEndTheLauncher) {
    // The line goes into a pipe whose reader has gone: the write fails with
    // EPIPE, and the SIGPIPE it raises must neither kill the launcher nor
    // stay pending for it.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    std::fflush(stderr);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(pipeFds[1], 2), 2);
    close(pipeFds[1]);
    StartResult result = startProgram("x64.exe", WindowedParameters);
    sigset_t pending;
    sigpending(&pending);
    dup2(saved, 2);
    close(saved);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A tune player on PATH as "vsid" that ends by itself as `how` says
// (playerScript), each start counted in a line of <bin>/starts and recorded
// by the stand-in when it plays.
class EndingPlayer : public Names {
protected:
    void placePlayer(const std::string& how) {
        writeFile(bin / "vsid",
                  playerScript(how, bin / "starts",
                               "QUORBEL_STANDIN_RECORD='" + play / "vsid.record" + "' exec -a vsid '" QUORBEL_STANDIN
                               "' \"$@\""),
                  0755);
    }

    // Waits up to timeoutMs for the watched player's end, as the window
    // system's wait does, and hands it over; false if it did not end.
    bool awaitEnd(int timeoutMs) {
        const int fd = sideWaitDescriptor();
        if (fd < 0) return false;
        pollfd end{fd, POLLIN, 0};
        if (poll(&end, 1, timeoutMs) != 1) return false;
        sideWaitReady();
        return true;
    }

    std::vector<std::string> starts() {
        std::vector<std::string> lines;
        std::ifstream in(bin / "starts");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

const char* const PlayerStart = "-soundvolume 60 117.sid";
const char* const ConsolePlayerStart = "-console -soundvolume 60 117.sid";

TEST_F(EndingPlayer, APlayerThatEndsAtOnceOnTheConsoleIsStartedOnceMoreWithoutItInTheSameRecord) {
    placePlayer("console-traps");
    CapturedStandardError captured(bin / "stderr.txt");
    StartResult player = startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle);
    ChildProgram* program = keep(player);
    ASSERT_NE(program, nullptr);
    const pid_t first = program->processId;
    const int firstPidfd = static_cast<int>(program->process);
    EXPECT_EQ(windowsToWithdraw(), 0) << "on the console it maps no window: nothing to watch";
    ASSERT_TRUE(awaitEnd(5000));

    // The second start is in the record the launcher holds: stopProgram
    // stops it, and the watch on windows follows it.
    std::optional<Record> r = recordOf(play / "vsid.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, withName("vsid", PlayerArguments));
    EXPECT_EQ(program->processId, r->pid);
    EXPECT_NE(program->processId, first);
    EXPECT_EQ(pidOfPidfd(static_cast<int>(program->process)), r->pid);
    EXPECT_EQ(windowsToWithdraw(), r->pid);
    EXPECT_EQ(r->ppid, getpid());
    EXPECT_EQ(r->sid, r->pid);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(r->streams[fd], "/dev/null") << "stream " << fd;
    EXPECT_EQ(r->fds, (std::set<int>{0, 1, 2}));
    // The first process is reaped, its pidfd closed (the number may be the new one's).
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);
    if (static_cast<int>(program->process) != firstPidfd) {
        EXPECT_EQ(fcntl(firstPidfd, F_GETFD), -1);
    }
    EXPECT_EQ(starts(), (std::vector<std::string>{ConsolePlayerStart, PlayerStart}));

    EXPECT_EQ(stopProgram(program), 0);
    EXPECT_TRUE(killedBySigkill(reap(r->pid)));
    EXPECT_EQ(sideWaitDescriptor(), -1);
    EXPECT_EQ(windowsToWithdraw(), 0);
    // The first end is told, even though the second start plays on.
    const std::string told = captured.text();
    EXPECT_TRUE(std::regex_match(told, std::regex("quorbel: the tune player ended by itself: " + bin.path +
                                                  "/vsid after 0\\.[0-9]{2} s \\(signal 5\\); started again "
                                                  "without -console\n")))
        << told;
}

// The end is judged by when it happened, not by when the launcher got round
// to it: here the launcher is busy for 1.5 s right after the start (as with a
// window system that stalls while the window is made), and the player's end
// 0.3 s after its start still counts as quick.
TEST_F(EndingPlayer, AQuickEndNoticedLateIsStillQuick) {
    placePlayer("console-traps-0.3");
    CapturedStandardError captured(bin / "stderr.txt");
    ChildProgram* program = keep(startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle));
    ASSERT_NE(program, nullptr);
    // The whole time, whatever signal the player's end brings.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += 1;
    until.tv_nsec += 500 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000 * 1000 * 1000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    ASSERT_TRUE(awaitEnd(5000));
    std::optional<Record> r = recordOf(play / "vsid.record");
    ASSERT_TRUE(r) << "started again";
    EXPECT_EQ(r->args, withName("vsid", PlayerArguments));
    EXPECT_EQ(starts(), (std::vector<std::string>{ConsolePlayerStart, PlayerStart}));
    const std::string told = captured.text();
    EXPECT_TRUE(std::regex_match(told, std::regex("quorbel: the tune player ended by itself: " + bin.path +
                                                  "/vsid after 0\\.[3-9][0-9] s \\(signal 5\\); started again "
                                                  "without -console\n")))
        << told;
    EXPECT_EQ(stopProgram(program), 0);
    EXPECT_TRUE(killedBySigkill(reap(r->pid)));
}

TEST_F(EndingPlayer, APlayerThatEndsAtOnceEveryTimeIsStartedTwiceAndSaysEachEnd) {
    placePlayer("at-once");
    CapturedStandardError captured(bin / "stderr.txt");
    StartResult player = startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle);
    ChildProgram* program = keep(player);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(awaitEnd(5000));
    ASSERT_TRUE(awaitEnd(5000));
    EXPECT_EQ(sideWaitDescriptor(), -1) << "no third start";
    EXPECT_EQ(windowsToWithdraw(), 0);
    EXPECT_TRUE(hasNoChildren()) << "both reaped";
    EXPECT_EQ(starts(), (std::vector<std::string>{ConsolePlayerStart, PlayerStart}));
    const std::string told = captured.text();
    const std::regex line("quorbel: the tune player ended by itself: " + bin.path +
                          "/vsid after [0-9]+\\.[0-9]{2} s \\(exit code 5\\); started again without -console\n"
                          "quorbel: the tune player ended by itself again: " + bin.path +
                          "/vsid after [0-9]+\\.[0-9]{2} s \\(exit code 5\\) when started without -console\n");
    EXPECT_TRUE(std::regex_match(told, line)) << told;
    // Stopping the ended player is no error and reaches nobody.
    EXPECT_EQ(stopProgram(program), 0);
}

TEST_F(EndingPlayer, APlayerThatEndsAfterPlayingIsNotStartedAgain) {
    placePlayer("console-late");
    CapturedStandardError captured(bin / "stderr.txt");
    StartResult player = startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle);
    ChildProgram* program = keep(player);
    ASSERT_NE(program, nullptr);
    const pid_t first = program->processId;
    EXPECT_FALSE(awaitEnd(kQuickEndMs)) << "it plays for a while";
    ASSERT_TRUE(awaitEnd(5000));
    EXPECT_EQ(program->processId, first);
    EXPECT_EQ(sideWaitDescriptor(), -1);
    EXPECT_EQ(windowsToWithdraw(), 0);
    EXPECT_TRUE(hasNoChildren());
    EXPECT_EQ(starts(), std::vector<std::string>{ConsolePlayerStart});
    const std::string told = captured.text();
    EXPECT_TRUE(std::regex_match(told, std::regex("quorbel: the tune player ended by itself: " + bin.path +
                                                  "/vsid after 1\\.[0-9]{2} s \\(exit code 7\\)\n")))
        << told;
    EXPECT_EQ(stopProgram(program), 0);
}

TEST_F(EndingPlayer, TheWindowsPlayerAndTheEmulatorAreNeverStartedAgain) {
    // vsid.exe beside the launcher ends at once: said, not started again.
    writeFile(play / "vsid.exe", playerScript("at-once", bin / "starts"), 0755);
    {
        CapturedStandardError captured(bin / "stderr.txt");
        ChildProgram* program = keep(startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle));
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(windowsToWithdraw(), program->processId) << "a Windows player may show its window";
        ASSERT_TRUE(awaitEnd(5000));
        EXPECT_EQ(sideWaitDescriptor(), -1);
        EXPECT_EQ(windowsToWithdraw(), 0) << "ended: nothing left to watch";
        EXPECT_EQ(starts(), std::vector<std::string>{PlayerStart});
        EXPECT_NE(captured.text().find("vsid.exe after"), std::string::npos);
    }
    // The emulator is not kept, so its end is not even watched.
    unlink((bin / "starts").c_str());
    writeFile(bin / "x64sc", playerScript("at-once", bin / "starts"), 0755);  // an emulator that ends at once
    StartResult emulator = startProgram("x64.exe", WindowedParameters);
    EXPECT_TRUE(emulator.started);
    EXPECT_EQ(sideWaitDescriptor(), -1);
    for (int i = 0; i < 500 && starts().empty(); ++i) pause10ms();
    EXPECT_EQ(starts().size(), 1u);
    pid_t ended;
    while ((ended = waitpid(-1, nullptr, 0)) < 0 && errno == EINTR) {
    }
    EXPECT_GT(ended, 0);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(Names, FoundButBrokenCandidatesAreNamedWithTheirReason) {
    writeFile(play / "x64.exe", "#!/nonexistent/interpreter\n", 0755);
    placeWindowsProgram(bin / "x64sc");
    CapturedStandardError captured(bin / "stderr.txt");
    StartResult result = startProgram("x64.exe", WindowedParameters);
    std::string told = captured.text();
    EXPECT_FALSE(result.started);
    if (kernelRunsWindowsPrograms()) GTEST_SKIP() << "binfmt_misc runs Windows programs on this machine";
    const std::string reason = play / "x64.exe" + " would not start (No such file or directory); " + bin / "x64sc" +
                               " is a Windows program and wine is not on PATH; x64 not found beside " +
                               ownProgramPath() + ", in " + play.path + " or on PATH";
    EXPECT_EQ(told, "quorbel: cannot start the emulator: " + reason + "\n");
    EXPECT_EQ(result.failure, reason);
    EXPECT_TRUE(hasNoChildren());
}

// Wine is a stand-in on PATH here: what matters is how it is started. The
// real Wine runs a real Windows stand-in in the end-to-end tests.
class ThroughWine : public Names {
protected:
    void SetUp() override {
        Names::SetUp();
        if (kernelRunsWindowsPrograms()) GTEST_SKIP() << "binfmt_misc runs Windows programs on this machine";
    }
};

TEST_F(ThroughWine, AWindowsProgramIsStartedAsWineWithItsFullPathAndTheArguments) {
    onPath("wine");
    placeWindowsProgram(play / "vsid.exe");
    placeWindowsProgram(play / "x64.exe");
    onPath("vsid");   // never reached: the Windows program comes first
    onPath("x64sc");

    // The held process is the one that runs the Windows program, and
    // stopProgram ends it.
    ChildProgram* program = startKeptPlayer("wine.record", withName("wine", withName(play / "vsid.exe", PlayerArguments)));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(stopProgram(program), 0);
    EXPECT_TRUE(killedBySigkill(reap(program->processId)));

    // The Windows programs keep the launcher's own options, -fullscreen too.
    startEmulator(WindowedParameters, "wine.record", withName("wine", withName(play / "x64.exe", WindowedArguments)));
    startEmulator(FullScreenParameters, "wine.record",
                  withName("wine", withName(play / "x64.exe", FullScreenArguments)));
    EXPECT_EQ(recordsIn(play.path), std::set<std::string>{"wine"});
}

TEST_F(ThroughWine, TheWorkingDirectoryGivenIsWines) {
    onPath("wine");
    placeWindowsProgram(play / "vsid.exe");
    TempFolder elsewhere;
    StartResult result = startProgram("vsid.exe", PlayerParameters, elsewhere.path.c_str(), Hidden | KeepHandle);
    keep(result);
    ASSERT_TRUE(result.started);
    std::optional<Record> r = recordOf(elsewhere / "wine.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cwd, elsewhere.path);
    EXPECT_EQ(r->args, withName("wine", withName(play / "vsid.exe", PlayerArguments)));
}

TEST_F(ThroughWine, KeptProgramUnderWineEndsWithTheLauncher) {
    onPath("wine");
    placeWindowsProgram(play / "vsid.exe");
    WithEnvironment limit("QUORBEL_STANDIN_SECONDS", "20");
    int status = statusAfterLauncherIsKilled(play / "wine.record", "vsid.exe", PlayerParameters,
                                             Hidden | KeepHandle);
    EXPECT_TRUE(killedBySigkill(status)) << "wait status " << status;
}

TEST_F(ThroughWine, WithoutWineOnPathTheNextCandidateIsTried) {
    placeWindowsProgram(play / "vsid.exe");
    install(play / "wine");  // beside the game is not on PATH: never run
    onPath("vsid");
    StartResult result = startProgram("vsid.exe", PlayerParameters, "", Hidden | KeepHandle);
    keep(result);
    ASSERT_TRUE(result.started);
    std::optional<Record> r = recordOf(play / "vsid.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, withName("vsid", LinuxPlayerArguments));
    pause10ms();
    EXPECT_EQ(recordsIn(play.path), std::set<std::string>{"vsid"});
}

TEST_F(ThroughWine, WineThatCannotRunIsSkippedToo) {
    writeFile(bin / "wine", "#!/nonexistent/interpreter\n", 0755);
    placeWindowsProgram(play / "x64.exe");
    onPath("x64");
    StartResult result = startProgram("x64.exe", WindowedParameters);
    ASSERT_TRUE(result.started);
    std::optional<Record> r = recordOf(play / "x64.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, withName("x64", WindowedArguments));
}

TEST_F(ThroughWine, OnlyAWindowsProgramGoesToWine) {
    onPath("wine");
    // Not "MZ": the kernel's refusal is final for this candidate.
    writeFile(play / "x64.exe", std::string("\x7f" "ELF\x02\x01\x01 not really", 18), 0755);
    writeFile(play / "x64sc", "plain text, executable\n", 0755);
    onPath("x64");
    StartResult result = startProgram("x64.exe", WindowedParameters);
    ASSERT_TRUE(result.started);
    std::optional<Record> r = recordOf(play / "x64.record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, withName("x64", WindowedArguments));
    pause10ms();
    EXPECT_EQ(recordsIn(play.path), std::set<std::string>{"x64"});
}

}  // namespace
