// The millisecond clock the ticker paces itself by.
//
//   clockMs  the high-resolution counter divided by its counts per
//            millisecond (frequency / 1000, taken at the first reading),
//            reduced to signed 32 bits; the system's millisecond tick count
//            while no usable counter is known, retried at every reading
#pragma once
#include <cstdint>

// The clock's one piece of state: the counter's whole counts per
// millisecond, 0 until a usable counter has been seen.
extern uint64_t clockCountsPerMs;

int32_t clockMs();
