// The lines on standard error about the children.
#include "launcher/children/start_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The items joined, the last two by lastJoiner: "a", "a or b", "a, b or c".
static std::string listed(const std::vector<std::string>& items, const char* joiner, const char* lastJoiner) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += (i + 1 == items.size()) ? lastJoiner : joiner;
        text += items[i];
    }
    return text;
}

std::string cannotStartReason(const StartAttempts& attempts, const std::string& launcherPath,
                              const std::string& lookupDirectory) {
    std::vector<std::string> parts = attempts.failures;
    if (!attempts.notFound.empty()) {
        std::vector<std::string> places;
        if (!launcherPath.empty()) places.push_back("beside " + launcherPath);
        places.push_back(lookupDirectory.empty() ? std::string("in the current directory")
                                                 : "in " + lookupDirectory);
        places.push_back("on PATH");
        parts.push_back(listed(attempts.notFound, ", ", ", ") + " not found " + listed(places, ", ", " or "));
    }
    std::string reason = listed(parts, "; ", "; ");
    // One line, whatever the paths hold.
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = '?';
    return reason;
}

std::string cannotStartLine(const std::string& description, const std::string& reason) {
    return "quorbel: cannot start " + description + ": " + reason + "\n";
}

// " after 0.41 s (signal 5)" into buffer; snprintf's count.
static int describeEnd(char* buffer, size_t size, const ProgramEnd& end) {
    const int32_t ms = end.ranMs < 0 ? 0 : end.ranMs;
    return std::snprintf(buffer, size, " after %d.%02d s (%s %d)", static_cast<int>(ms / 1000),
                         static_cast<int>(ms % 1000 / 10), end.signalled ? "signal" : "exit code", end.value);
}

size_t endedLine(char* buffer, size_t size, const char* description, const char* path, const ProgramEnd& end,
                 AfterEnd after, int error, const char* otherWay) noexcept {
    if (size < 2) {
        if (size == 1) buffer[0] = '\0';
        return 0;
    }
    if (!description || description[0] == '\0') description = "the hidden program";
    if (!otherWay) otherWay = "";
    // Each piece goes where the one before ended; a piece cut short leaves
    // the buffer full, and the line keeps its final newline.
    size_t used = 0;
    auto add = [&](int written) {
        if (written > 0) used = std::min(size - 1, used + static_cast<size_t>(written));
    };
    add(std::snprintf(buffer, size, "quorbel: %s ended by itself%s", description,
                      after == AfterEnd::SecondEnded ? " again" : ""));
    if (path && path[0] != '\0') add(std::snprintf(buffer + used, size - used, ": %s", path));
    add(describeEnd(buffer + used, size - used, end));
    switch (after) {
    case AfterEnd::Nothing:
        break;
    case AfterEnd::StartedAgain:
        add(std::snprintf(buffer + used, size - used, "; started again without %s", otherWay));
        break;
    case AfterEnd::CouldNotStartAgain:
        add(std::snprintf(buffer + used, size - used, ", and could not be started again without %s (%s)", otherWay,
                          std::strerror(error)));
        break;
    case AfterEnd::SecondEnded:
        add(std::snprintf(buffer + used, size - used, " when started without %s", otherWay));
        break;
    }
    // One line, whatever the path holds.
    for (size_t i = 0; i < used; ++i)
        if (buffer[i] == '\n' || buffer[i] == '\r') buffer[i] = '?';
    if (used == size - 1) --used;  // room for the newline
    buffer[used++] = '\n';
    buffer[used] = '\0';
    return used;
}
