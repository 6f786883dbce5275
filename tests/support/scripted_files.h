// The double of the game's files (scripted_files.cpp): folders and files
// that exist only in the test's record, and a record of every change of the
// current directory.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "launcher/platform/platform.h"

namespace scripted {

struct Files {
    std::string current = "/game";   // the current directory; empty: unknown (deleted)
    std::string launcher = "/game";  // the launcher's own folder; empty: the system does not tell
    bool entering = true;            // whether entering the launcher's folder works
    // "<folder>/<name>" -> what that file is; every other file is missing.
    std::map<std::string, platform::GameFile> files;
    std::vector<std::string> entered;  // the folder of every change of the current directory
    std::vector<std::string> calls;    // "here <name>", "beside <name>", "enter", in order
};

// The record the platform calls act on. Reset by assigning Files{}: no file
// at all in /game, which is both the current directory and the launcher's.
Files& files();

}  // namespace scripted
