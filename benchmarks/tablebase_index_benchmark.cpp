// The cost of one entry-number computation, over positions spread across each
// table's king pairs and placements.
//   tablebase_index_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tablebases/index_tables.h"
#include "tablebases/registry.h"

namespace {

struct Position {
  PieceSquareList first, second;
  int ep;
};

// Men on distinct squares with the kings apart, pawns on ranks 2 to 7, and no
// contact check of the side not to move: positions that get a number.
std::vector<Position> random_positions(const TableDescriptor& table, const IndexPlan& plan, size_t count) {
  std::mt19937 random(7);
  std::vector<Position> positions;
  while (positions.size() < count) {
    Position p{};
    uint64_t occupied = 0;
    auto take = [&](bool pawn) {
      for (;;) {
        int s = int(random() % 64);
        if ((pawn && (s < 8 || s > 55)) || (occupied >> s & 1)) continue;
        occupied |= uint64_t(1) << s;
        return s;
      }
    };
    p.first[KING_SLOT] = take(false);
    p.second[KING_SLOT] = take(false);
    if (kings_touch(p.first[KING_SLOT], p.second[KING_SLOT])) continue;
    for (int side = 0; side < 2; side++)
      for (int kind = 0; kind < 5; kind++)
        for (int k = 0; k < table.men[side][kind]; k++) (side ? p.second : p.first)[3 * kind + k] = take(kind == 0);
    p.ep = NO_EP_SQUARE;
    if (compute_entry_number(plan, p.first, p.second, p.ep, 0) != TB_INDEX_NONE) positions.push_back(p);
  }
  return positions;
}

void index_of_table(benchmark::State& state, const char* name, int side) {
  prepare_tablebase_descriptors();
  const TableDescriptor& table = tablebase_descriptors[find_table_id(name)];
  const IndexPlan& plan = table.index_plan[side];
  std::vector<Position> positions = random_positions(table, plan, 4096);
  size_t k = 0;
  for (auto _ : state) {
    const Position& p = positions[k++ & 4095];
    benchmark::DoNotOptimize(compute_entry_number(plan, p.first, p.second, p.ep, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

// A fixed en-passant position (kppkp, White to move, e6): the capture branch.
void index_en_passant(benchmark::State& state) {
  prepare_tablebase_descriptors();
  const IndexPlan& plan = tablebase_descriptors[find_table_id("kppkp")].index_plan[0];
  PieceSquareList first{}, second{};
  first[KING_SLOT] = 6;    // g1
  first[0] = 35;           // d5
  first[1] = 8;            // a2
  second[KING_SLOT] = 56;  // a8
  second[0] = 36;          // e5
  int ep = 44;             // e6
  for (auto _ : state) {
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(compute_entry_number(plan, first, second, ep, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(index_of_table, kqk_wtm, "kqk", 0);
BENCHMARK_CAPTURE(index_of_table, kqkr_btm, "kqkr", 1);
BENCHMARK_CAPTURE(index_of_table, kqrkbn_wtm, "kqrkbn", 0);
BENCHMARK_CAPTURE(index_of_table, krbnkq_btm, "krbnkq", 1);
BENCHMARK_CAPTURE(index_of_table, kpk_btm, "kpk", 1);
BENCHMARK_CAPTURE(index_of_table, kqpkr_wtm, "kqpkr", 0);
BENCHMARK_CAPTURE(index_of_table, kbnpkp_btm, "kbnpkp", 1);
BENCHMARK_CAPTURE(index_of_table, kpppkq_btm, "kpppkq", 1);
BENCHMARK(index_en_passant);

}  // namespace

BENCHMARK_MAIN();
