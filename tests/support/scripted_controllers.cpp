#include "tests/support/scripted_platform.h"

namespace {
scripted::Controllers* installed = nullptr;
}

void scripted::useControllers(Controllers* controllers) { installed = controllers; }

bool platform::openControllers() { return installed && installed->service; }
void platform::closeControllers() {
    if (installed) ++installed->closes;
}
uint32_t platform::readControllerButtons() {
    if (!installed) return 0;
    ++installed->reads;
    return installed->attached > 0 ? installed->down : 0;
}
int platform::attachedControllers() { return installed ? installed->attached : 0; }
void platform::controllersChanged() {
    if (installed) ++installed->changes;
}
