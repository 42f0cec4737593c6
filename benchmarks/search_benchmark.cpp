// Search speed: a handful of middlegame positions searched to a fixed depth
// with 1, 2, 4 and 8 threads (or the counts given), with nodes per second and
// the speed-up in time to depth over the first count. Run by hand:
//   search_benchmark [iterations [thread counts...]]      (default 7; 1 2 4 8)
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/startup.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "search/hash_table.h"
#include "search/memory.h"
#include "search/root.h"
#include "search/search.h"
#include "search/threads.h"
#include "search/time_check.h"

namespace {

void start_up() {
  start_up_engine(START_UP_FOR_TESTS);
  // A table of the size one would play with (192 MB, what `hash 256M` gives): a
  // few megabytes thrash at these node counts and punish the threads, which
  // share what it holds.
  allocate_transposition_table(22, 1);
  allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  wipe_transposition_tables();
}

int set_fen(const std::string& fen) {
  reset_game_state(&main_context(), RESET_FOR_FEN, setup_position_from_text(fen.c_str()));
  return game.side_to_move;
}

// Fills the driver's root list with the legal moves only, in the order the generators give them.
// Each move is made, the mover's king is tested, and the move is retracted, so the board ends as
// it began.
void fill_root_list(SearchContext* main, int wtm) {
  PackedMove list[512];
  PackedMove* end = produce_quiet_moves(main, 1, wtm, produce_capture_moves(main, 1, wtm, list));
  driver.root_move_count = 0;
  for (PackedMove* m = list; m < end; m++) {
    apply_move(main, 1, *m, wtm);
    int king = wtm ? main->position.white_king : main->position.black_king;
    if (!square_under_attack(main, king, !wtm)) driver.root_list[driver.root_move_count++] = {0, *m, 0};
    retract_move(main, 1, *m, wtm);
  }
}

// Full-window iterations without a clock; returns the nodes searched.
uint64_t search_position(int wtm, int iterations) {
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  main->repetition_count = 0;
  // Entry 0 is the root position itself. The count of 0 is the index of the last entry, not the
  // length of the list.
  main->repetition_list[0] = main->position.hash_key;
  main->move_list_bounds[1] = main->move_list_bounds[2] = main->move_storage;
  main->nodes = 0;
  main->nodes_until_check = driver.nodes_between_checks;
  interface_state.analyzing = 1;
  stop_flags.stop_all_searches = 0;
  driver.time_abort_count = 0;
  driver.search_time_base = clock_centiseconds(options.use_elapsed_time);
  driver.progress_reprint_time = 1u << 30;
  // The draw score is stored from each side's own view, so the opponent's entry is the negated
  // one.
  game.draw_value_by_side[wtm] = options.drawscore;
  game.draw_value_by_side[!wtm] = -options.drawscore;
  // Steps the age through 1 to 7 and back to 1: 3 becomes 4, and 7 becomes 7 % 7 + 1 = 1. It never
  // becomes 0.
  game.hash_age = game.hash_age % 7 + 1;
  search_globals.root_side = wtm;
  clear_tables_as_asked(prepare_root_search(main, wtm));
  fill_root_list(main, wtm);
  // The release store comes after the setup above, so a thread that loads this slot with acquire
  // ordering also sees the finished position and root list.
  thread_work[0].store(main, std::memory_order_release);
  for (int iteration = 1; iteration <= iterations; iteration++) {
    driver.iteration_depth = iteration;
    // Each iteration reopens the window and clears the status of every root move, so no bound or
    // mark from the previous depth carries over.
    driver.root_alpha = driver.root_best_value = -INFINITE_SCORE;
    driver.root_beta = INFINITE_SCORE;
    for (int i = 0; i < driver.root_move_count; i++) driver.root_list[i].status = 0;
    // Each iteration adds 60 to the depth argument, starting from 90: iteration 1 passes 90,
    // iteration 2 passes 150 and iteration 7 passes 450.
    search_root_position(main, -INFINITE_SCORE, INFINITE_SCORE, wtm, 60 * iteration + 30);
  }
  return main->nodes;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::atoi(argv[1]) : 7;
  std::vector<int> counts;
  // Thread counts below 1, and text that isn't a number, become 1.
  for (int i = 2; i < argc; i++) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {1, 2, 4, 8};
  start_up();
  options.display = 0;  // the figures only
  const char* positions[] = {
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r2q1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2Q1RK1 w - - 0 10",
      "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1PN1PN2/PBQ1BPPP/2R2RK1 b - - 0 12",
      "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 1 12",
  };
  double first_seconds = 0, first_rate = 0;
  for (int count : counts) {
    options.mt = count;
    // Both calls come before the clock starts, so thread start-up isn't part of the measured time.
    mark_threads_beyond_count(count);
    start_worker_threads_up_to(count);
    uint64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (const char* fen : positions) {
      // Every position begins with wiped tables at every thread count. Otherwise a later count
      // would find the entries left by an earlier one and its speed-up would be overstated.
      wipe_transposition_tables();
      int wtm = set_fen(fen);
      auto one = std::chrono::steady_clock::now();
      uint64_t nodes = search_position(wtm, iterations);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - one).count();
      total += nodes;
      std::printf("mt=%-2d %-72s %10" PRIu64 " nodes %6.2f s\n", count, fen, nodes, seconds);
    }
    // This span also covers wiping the tables and setting up the positions, while the seconds
    // printed for each position cover `search_position` alone. The total is therefore a little
    // more than the sum of the lines above it.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = seconds > 0 ? double(total) / seconds : 0.0;
    // The first count becomes the baseline, so its own line shows a speed-up of 1.00. If it took 8
    // s and a later count takes 2 s, that later line shows 4.00.
    if (first_seconds == 0) {
      first_seconds = seconds;
      first_rate = rate;
    }
    std::printf("mt=%d: total %" PRIu64 " nodes in %.2f s: %.0f nodes per second; speed-up %.2f (time), %.2f (nps)\n",
                count, total, seconds, rate, seconds > 0 ? first_seconds / seconds : 0.0,
                first_rate > 0 ? rate / first_rate : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
