// Book lookup at the root: the whole book choice (root list, both books,
// screening, the choice) at each ply of the book's most played line.
// Run by hand with a book built beforehand (book_build_vs_polyglot.sh does):
//   PELKAR_BOOK=path/book.bin book_lookup_benchmark
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "board/make_move.h"
#include "board/position.h"
#include "board/tables.h"
#include "book/book_choice.h"
#include "book/book_files.h"
#include "control/startup.h"
#include "core/state.h"
#include "search/hash_table.h"

namespace {

bool start_up() {
  start_up_engine(START_UP_FOR_TESTS);
  allocate_transposition_table(START_TRANSPOSITION_LOG2, 1);
  allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  wipe_transposition_tables();
  options.display = 0;
  const char* path = std::getenv("PELKAR_BOOK");
  book_files.main_book_stream = path ? std::fopen(path, "rb") : nullptr;
  return book_files.main_book_stream != nullptr;
}

// The position after `plies` moves of the book's most played line.
void set_up_book_line(int plies) {
  SearchContext* main = &main_context();
  set_start_position(&main->ply_state[0]);
  int wtm = WHITE;
  for (int p = 0; p < plies; p++) {
    main->ply_state[1] = main->ply_state[0];
    // The reply lookup reads the position after a move made at ply 1, at ply 2.
    main->ply_state[2] = main->ply_state[0];
    PackedMove move = most_played_book_reply(main, wtm);
    if (!move) return;
    apply_move(main, 0, move, wtm);
    main->ply_state[0] = main->ply_state[1];
    wtm ^= 1;
  }
  game.side_to_move = wtm;
  main->repetition_count = 0;
}

void choose_at_ply(benchmark::State& state) {
  static const bool ready = start_up();
  if (!ready) {
    state.SkipWithError("set PELKAR_BOOK to a book file");
    return;
  }
  set_up_book_line(int(state.range(0)));
  SearchContext* main = &main_context();
  int found = 0;
  for (auto _ : state) {
    main->ply_state[1] = main->ply_state[0];
    found += choose_book_move(main, game.side_to_move, 0);
  }
  state.counters["in_book"] = double(found) / double(state.iterations());
}

}  // namespace

BENCHMARK(choose_at_ply)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
