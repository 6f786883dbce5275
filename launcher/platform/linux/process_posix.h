// Creating, holding and reaping processes on Linux, one program file at a
// time; no globals. Everything a start needs is made ready first (Launch):
// after a vfork only system calls may run.
//
//   prepareLaunch   fills a Launch in place (argv points into its own args);
//                   may run out of memory (std::bad_alloc)
//   spawnOnItsOwn   runs the program on its own: a new session (no
//                   controlling terminal, out of the launcher's process
//                   group), default signal dispositions, an empty signal
//                   mask, no descriptor beyond 0, 1, 2
//   forkBound       the same, bound to the launcher's life: the kernel kills
//                   it when the launcher ends, however that ends
//   startFile       prepareLaunch, then one of the two
//     each: the process id, or -1 with errno's reason in *error when the
//     program did not get to run (no process is left behind then)
//   openPidfd       a pidfd (close-on-exec) on the process, or -1
//   takeEnd         reaps the process if it has ended: false while it runs;
//                   *signalled and *value say how it ended (exit code or
//                   signal; an end reaped elsewhere: not signalled, -1)
//   waitForChild    reaps the process, waiting for its end
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct Launch {
    std::string path;                  // absolute path of the program file
    std::vector<std::string> args;     // argv
    std::vector<char*> argv;           // pointers into args, nullptr-terminated
    const char* workingDirectory = nullptr;  // nullptr: the launcher's current directory
    bool hidden = false;               // streams on /dev/null
};

void prepareLaunch(Launch& launch, const std::string& path, const std::vector<std::string>& args,
                   const char* workingDirectory, bool hidden);
pid_t spawnOnItsOwn(Launch& launch, int* error);
pid_t forkBound(Launch& launch, int* error);
pid_t startFile(const std::string& path, const std::vector<std::string>& args, const char* workingDirectory,
                bool hidden, bool bound, int* error);
int openPidfd(pid_t pid);
bool takeEnd(pid_t pid, bool* signalled, int* value);
void waitForChild(pid_t pid);
