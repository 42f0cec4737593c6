// Start-up cost: every table the engine builds before it reads its first line.
#include <benchmark/benchmark.h>

#include "board/tables.h"

static void start_up_tables(benchmark::State& state) {
  for (auto _ : state) {
    build_start_up_tables();
    benchmark::DoNotOptimize(obstructed[0][63]);
  }
}
BENCHMARK(start_up_tables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
