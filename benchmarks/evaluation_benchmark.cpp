// Evaluation speed: every node of short legal-move walks from three positions is
// evaluated, and the rate is printed (the walk's move making included). Run by
// hand before and after a change to the evaluation:
//   evaluation_benchmark [depth]      (default 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/position.h"
#include "control/game_record.h"
#include "control/startup.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "search/hash_table.h"
#include "search/memory.h"

namespace {

// `checksum` sums all scores, so two builds whose evaluations agree on every node print the same
// figure; a change meant only for speed should leave it as it was.
long evaluations = 0, checksum = 0;

// Scores the node before looking at the depth, so interior nodes count as well as leaves. A call
// with depth 3 evaluates its own node and three further plies below it.
void walk(SearchContext* context, int ply, int wtm, int depth) {
  checksum += score_position(context, ply, wtm, -99999, 99999);
  evaluations++;
  if (depth == 0) return;
  PackedMove list[MAX_POSITION_MOVES];
  // The capture generator returns the end of what it wrote, and the quiet moves are appended from
  // there, so `list` holds both kinds without a gap.
  PackedMove* end = produce_quiet_moves(context, ply, wtm, produce_capture_moves(context, ply, wtm, list));
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, ply, *m, wtm);
    const BoardState& p = context->position;
    // Legality is tested only once the move is on the board: `wtm` still names the side that
    // moved, and its king must not be attacked by the other. An illegal move is retracted without
    // being evaluated.
    if (!square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm))
      walk(context, ply + 1, 1 - wtm, depth - 1);
    retract_move(context, ply, *m, wtm);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  start_up_engine(START_UP_FOR_TESTS);
  if (!replace_pawn_table(15, 1)) return 1;
  options.display = 0;
  game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  double seconds = 0;
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
    SearchContext* main = &main_context();
    reset_game_state(main, RESET_FOR_FEN, setup_position_from_text(fen));
    // The walk starts at ply 1, so the root state is copied there from ply 0.
    main->ply_state[1] = main->ply_state[0];
    search_globals.root_side = game.side_to_move;
    clear_tables_as_asked(prepare_root_search(main, game.side_to_move));
    auto start = std::chrono::steady_clock::now();
    walk(main, 1, game.side_to_move, depth);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("%ld evaluations in %.3f s: %.0f evaluations per second (checksum %ld)\n", evaluations, seconds,
              seconds > 0 ? evaluations / seconds : 0.0, checksum);
  return 0;
}
