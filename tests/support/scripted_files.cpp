#include "tests/support/scripted_files.h"

#include <cstring>

scripted::Files& scripted::files() {
    static Files f;
    return f;
}

namespace {

platform::GameFile lookUp(const std::string& folder, const char* name) {
    if (folder.empty()) return platform::GameFile::Missing;
    const auto found = scripted::files().files.find(folder + "/" + name);
    return found == scripted::files().files.end() ? platform::GameFile::Missing : found->second;
}

}  // namespace

platform::GameFile platform::gameFileHere(const char* name) {
    scripted::files().calls.push_back(std::string("here ") + name);
    return lookUp(scripted::files().current, name);
}

platform::GameFile platform::gameFileBesideLauncher(const char* name) {
    scripted::files().calls.push_back(std::string("beside ") + name);
    return lookUp(scripted::files().launcher, name);
}

bool platform::enterLauncherFolder() {
    scripted::Files& f = scripted::files();
    f.calls.push_back("enter");
    if (!f.entering || f.launcher.empty()) return false;
    f.current = f.launcher;
    f.entered.push_back(f.launcher);
    return true;
}

bool platform::currentDirectoryName(char* out, size_t size) {
    const std::string& current = scripted::files().current;
    if (current.empty() || current.size() + 1 > size) return false;
    std::memcpy(out, current.c_str(), current.size() + 1);
    return true;
}
