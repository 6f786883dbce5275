// One line on standard error on Windows, where a write to a pipe without a
// reader fails and raises nothing.
#include "launcher/platform/error_line.h"

#include <cstdio>

void writeErrorLine(std::initializer_list<const char*> pieces) noexcept {
    for (const char* piece : pieces)
        if (piece) std::fputs(piece, stderr);
    std::fflush(stderr);
}

void writeErrorLine(const char* text, size_t length) noexcept {
    if (!text) return;
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}
