// The clock over SDL's own counter.
#include <gtest/gtest.h>

#include "launcher/title/clock.h"

TEST(SdlClock, CountsForwardInMilliseconds) {
    const int32_t a = clockMs();
    EXPECT_GT(clockCountsPerMs, 0u) << "SDL always has a performance counter";
    const int32_t b = clockMs();
    EXPECT_GE(static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)), 0);
}
