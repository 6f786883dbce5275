#include "tests/support/scripted_platform.h"

namespace {
scripted::NextMessage installed = nullptr;
}

void scripted::useMessages(NextMessage next) { installed = next; }

bool platform::nextWindowMessage(int32_t timeoutMs, WindowMessage* out) {
    return installed && installed(timeoutMs, out);
}
