// The message box double: every message goes to standard error as one line,
// "Caption: text", as the launcher's own box does where no box can be shown.
#include <cstdio>

#include "launcher/message.h"

void showMessage(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}
