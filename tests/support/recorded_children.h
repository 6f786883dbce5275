// The child programs' double (recorded_children.cpp): starts nothing, and
// records every start and stop.
#pragma once
#include <string>
#include <vector>

#include "launcher/children/children.h"

namespace recorded {

struct Start {
    std::string file, parameters, workingDirectory;
    uint32_t options;
};

struct Children {
    bool startsWork = false;      // whether a start succeeds
    std::string refusedFile;      // a file whose start fails all the same...
    std::string failure;          // ...and the reason it gives; also that of every failed start
    std::vector<Start> starts;    // every startProgram, in order
    std::vector<ChildProgram*> stops;  // every stopProgram's argument, in order
    std::vector<std::string> calls;    // "start <file>" and "stop", in the order they came
    ChildProgram kept{};          // what a start with KeepHandle hands back when it works
};

Children& children();

}  // namespace recorded
