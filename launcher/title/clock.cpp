#include "launcher/title/clock.h"

#include "launcher/platform/platform.h"

uint64_t clockCountsPerMs = 0;

int32_t clockMs() {
    if (clockCountsPerMs == 0) clockCountsPerMs = platform::counterFrequency() / 1000;
    if (clockCountsPerMs == 0) return static_cast<int32_t>(platform::tickCount());
    return static_cast<int32_t>(static_cast<uint32_t>(platform::counter() / clockCountsPerMs));
}
