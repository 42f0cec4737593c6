// Start-up cost: every table the engine builds before it reads its first line.
#include <benchmark/benchmark.h>

#include "board/tables.h"

static void build_start_up_tables(benchmark::State& state) {
  for (auto _ : state) {
    build_bit_tables();
    build_square_masks();
    generate_hash_keys();
    build_attack_tables();
    build_evaluation_masks();
    build_king_race_masks();
    benchmark::DoNotOptimize(obstructed[0][63]);
  }
}
BENCHMARK(build_start_up_tables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
