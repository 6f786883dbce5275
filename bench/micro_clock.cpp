// The clock's own cost: one reading through SDL's performance counter, as
// every main-loop pass makes one or two. A program of its own, since
// quorbel_micro runs the ticker on a scripted clock.
#include <benchmark/benchmark.h>

#include "launcher/title/clock.h"

void BM_ClockMs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(clockMs());
}
BENCHMARK(BM_ClockMs);

BENCHMARK_MAIN();
