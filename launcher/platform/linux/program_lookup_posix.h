// Where a child's program file is found on Linux, and under which names.
//
//   findProgram   a name with a '/' as given (relative to the current
//                 directory), a bare name in the launcher's own directory,
//                 then the current directory, then PATH; the full path of the
//                 first regular, executable file, or empty
//   findProgramIn the same over an explicit list of directories for a bare
//                 name (an empty entry is the current directory)
//   programSearchDirectories  the directories findProgram searches, in
//                 order: the directory of the launcher's own program file,
//                 the current directory, then pathDirectories()
//   pathDirectories  each PATH entry (PATH unset: the system's default search
//                 path, confstr(_CS_PATH)); where wine is looked for
//   ownProgramPath  the launcher's own program file (/proc/self/exe), or empty
//   currentDirectory  the current directory, or empty when it is unknown (deleted)
//
//   isWindowsProgram  whether the file begins with the "MZ" header of DOS and
//                 Windows programs
//
// Which names are looked up, and what each is called, is VICE's dialect
// (launcher/children/vice_dialect.h).
#pragma once
#include <string>
#include <vector>

std::string findProgram(const std::string& name);
std::string findProgramIn(const std::string& name, const std::vector<std::string>& directories);
std::vector<std::string> programSearchDirectories();
std::vector<std::string> pathDirectories();
std::string ownProgramPath();
std::string currentDirectory();

bool isWindowsProgram(const std::string& path);
