#include "launcher/loader_state.h"

#include <new>

LoaderState loader;

void clearLoaderState() { loader = LoaderState{}; }

bool setText(std::string& field, const char* text) noexcept {
    try {
        field = text;
        return true;
    } catch (const std::bad_alloc&) {
        field.clear();
        return false;
    }
}
