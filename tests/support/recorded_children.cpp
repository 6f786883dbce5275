#include "tests/support/recorded_children.h"

recorded::Children& recorded::children() {
    static Children c;
    return c;
}

StartResult startProgram(const char* file, const char* parameters, const char* workingDirectory,
                         uint32_t options) {
    recorded::Children& c = recorded::children();
    c.starts.push_back({file ? file : "", parameters ? parameters : "",
                        workingDirectory ? workingDirectory : "", options});
    c.calls.push_back("start " + c.starts.back().file);
    if (!c.startsWork || c.starts.back().file == c.refusedFile) {
        StartResult failed;
        failed.failure = c.failure;
        return failed;
    }
    return {true, (options & KeepHandle) ? &c.kept : nullptr, {}};
}

StartResult startProgram(const char* file, const char* parameters) { return startProgram(file, parameters, "", 0); }

int stopProgram(ChildProgram* program) {
    recorded::children().stops.push_back(program);
    recorded::children().calls.push_back("stop");
    return 0;
}
