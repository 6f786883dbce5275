// Process creation and forced termination on Windows: CreateProcessA with the
// command line exactly as buildCommandLine makes it (Windows programs split
// their own command line), the desktop shell's default action as the second
// try, and a kill-on-close job that binds the kept tune player to the
// launcher's life.
#include <windows.h>
#include <shellapi.h>

#include <new>
#include <string>

#include "launcher/children/children.h"

namespace {

// The job every kept program joins: when the launcher's process ends, however
// it ends, its handle to the job closes and Windows ends the job's processes.
// Created at the first kept start; 0 when it could not be made.
HANDLE keptProgramsJob() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        if (!j) return HANDLE{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(j);
            return HANDLE{};
        }
        return j;
    }();
    return job;
}

// What a started process becomes: a ChildProgram with KeepHandle, else the
// handle is closed and the start counts as done.
StartResult finishStart(HANDLE process, int32_t processId, uint32_t options) {
    if (!(options & KeepHandle)) {
        if (process) CloseHandle(process);
        return {true, nullptr, {}};
    }
    ChildProgram* program = new (std::nothrow) ChildProgram{};
    if (!program) {  // nobody could stop it: a bound child must not play on
        if (process) TerminateProcess(process, static_cast<UINT>(-1));
        if (process) CloseHandle(process);
        return {};
    }
    program->process = reinterpret_cast<intptr_t>(process);
    program->processId = processId;
    program->options = options;
    return {true, program, {}};
}

// The directory the shell start runs in when none is given: the file name's
// directory part with its last backslash, if it has a backslash after its
// first character; none otherwise.
std::string shellDirectory(const std::string& file) {
    const size_t slash = file.rfind('\\');
    if (slash == std::string::npos || slash == 0) return std::string();
    return file.substr(0, slash + 1);
}

// "<file>: <the system's message for error>", one line without a final stop.
std::string failureText(const std::string& file, DWORD error) {
    char* message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = length && message ? std::string(message, length) : "error " + std::to_string(error);
    if (message) LocalFree(message);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return file + ": " + text;
}

// startProgram, which may run out of memory for its strings
// (std::bad_alloc): only before a process exists, or for the failure's text.
StartResult startAllocating(const char* file, const char* parameters, const char* workingDirectory,
                            uint32_t options) {
    const std::string name = file ? file : "";
    const std::string arguments = parameters ? parameters : "";
    std::string commandLine = buildCommandLine(name.c_str(), arguments.c_str());
    const char* directory = (workingDirectory && workingDirectory[0] != '\0') ? workingDirectory : nullptr;
    const bool hidden = (options & Hidden) != 0;
    const bool bound = (options & KeepHandle) != 0;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (hidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    // A kept program joins the job before it runs a single instruction.
    DWORD flags = (hidden ? CREATE_NO_WINDOW : 0) | (bound ? CREATE_SUSPENDED : 0);
    PROCESS_INFORMATION created{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, directory,
                       &startup, &created)) {
        if (bound) {
            if (HANDLE job = keptProgramsJob()) AssignProcessToJobObject(job, created.hProcess);
            ResumeThread(created.hThread);
        }
        CloseHandle(created.hThread);
        return finishStart(created.hProcess, static_cast<int32_t>(created.dwProcessId), options);
    }
    // The direct start's error tells the user most: the shell's is usually
    // the same, or about a file association the user never asked for.
    const DWORD error = GetLastError();

    // The desktop shell's default action for the file, without its error
    // dialogs, finished before it returns, handing back the process.
    std::string shellDir = directory ? std::string(directory) : shellDirectory(name);
    SHELLEXECUTEINFOA shell{};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    shell.lpFile = name.c_str();
    shell.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    shell.lpDirectory = shellDir.empty() ? nullptr : shellDir.c_str();
    shell.nShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
    if (!ShellExecuteExA(&shell)) {
        StartResult failed;
        failed.failure = failureText(name, error);
        return failed;
    }
    if (bound && shell.hProcess)
        if (HANDLE job = keptProgramsJob()) AssignProcessToJobObject(job, shell.hProcess);
    return finishStart(shell.hProcess, -1, options);
}

}  // namespace

// Without memory for the command line nothing is started, and the result's
// reason is empty.
StartResult startProgram(const char* file, const char* parameters, const char* workingDirectory,
                         uint32_t options) {
    try {
        return startAllocating(file, parameters, workingDirectory, options);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

StartResult startProgram(const char* file, const char* parameters) {
    return startProgram(file, parameters, "", 0);
}

int stopProgram(ChildProgram* program) {
    if (!program) return 0;
    HANDLE process = reinterpret_cast<HANDLE>(program->process);
    if (!process) return 0;
    // An ended process is no error: its handle is still valid and the call
    // only reports that there was nothing left to end.
    if (TerminateProcess(process, static_cast<UINT>(-1))) return 0;
    return GetLastError() == ERROR_ACCESS_DENIED ? 0 : -1;
}
