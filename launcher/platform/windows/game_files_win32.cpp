// The game's files on Windows: a file is looked for by opening it for
// reading (never reading from it), the launcher's own folder is that of
// GetModuleFileNameW, and it is entered with SetCurrentDirectoryW. Folder
// names go through the wide calls, so that letters outside the ANSI code page
// survive; the name handed back for a box is UTF-8. Fixed buffers: nothing
// here allocates.
#include <windows.h>

#include <cwchar>

#include "launcher/platform/platform.h"

namespace {

constexpr DWORD kPathChars = 4096;

platform::GameFile openable(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return platform::GameFile::Missing;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return platform::GameFile::Unreadable;
    CloseHandle(file);
    return platform::GameFile::Readable;
}

// The folder of the launcher's program file with its final backslash; false
// when Windows does not tell or it does not fit.
bool launcherFolder(wchar_t* out, DWORD size) {
    const DWORD n = GetModuleFileNameW(nullptr, out, size);
    if (n == 0 || n >= size) return false;
    wchar_t* slash = std::wcsrchr(out, L'\\');
    if (!slash) return false;
    slash[1] = L'\0';
    return true;
}

// An ASCII name widened, for the wide calls.
bool widened(const char* name, wchar_t* out, size_t size) {
    size_t i = 0;
    for (; name[i]; ++i) {
        if (i + 1 >= size) return false;
        out[i] = static_cast<unsigned char>(name[i]);
    }
    out[i] = L'\0';
    return true;
}

}  // namespace

platform::GameFile platform::gameFileHere(const char* name) {
    wchar_t path[MAX_PATH];
    return widened(name, path, MAX_PATH) ? openable(path) : GameFile::Missing;
}

platform::GameFile platform::gameFileBesideLauncher(const char* name) {
    wchar_t path[kPathChars];
    if (!launcherFolder(path, kPathChars)) return GameFile::Missing;
    const size_t folder = std::wcslen(path);
    if (!widened(name, path + folder, kPathChars - folder)) return GameFile::Missing;
    return openable(path);
}

bool platform::enterLauncherFolder() {
    wchar_t folder[kPathChars];
    return launcherFolder(folder, kPathChars) && SetCurrentDirectoryW(folder);
}

bool platform::currentDirectoryName(char* out, size_t size) {
    wchar_t folder[kPathChars];
    const DWORD n = GetCurrentDirectoryW(kPathChars, folder);
    if (n == 0 || n >= kPathChars || size == 0 || size > 0x7fffffff) return false;
    const int written = WideCharToMultiByte(CP_UTF8, 0, folder, -1, out, static_cast<int>(size), nullptr, nullptr);
    return written > 0;
}
