#include "launcher/title/clock.h"
#include "tests/support/scripted_platform.h"

namespace {
const scripted::Clock* installed = nullptr;
}

void scripted::useClock(const Clock* clock) {
    installed = clock;
    clockCountsPerMs = 0;
}

uint64_t platform::counter() { return installed ? installed->counter() : 0; }
uint64_t platform::counterFrequency() { return installed ? installed->frequency() : 0; }
uint32_t platform::tickCount() { return installed ? installed->ticks() : 0; }
