/*
 * Drives the engine's own generators, make and unmake from a text position, so that the board
 * tests can count or visit legal moves. A test sets the main context first; the perft count and
 * the tree walk then copy ply 0 to ply 1 and start there, with the side to move taken from the
 * shared game state. Here a move applied at a ply is taken back at that same ply before the next
 * one is tried.
 */
#include "board_helpers.h"

#include <cstring>
#include <sstream>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "core/state.h"
#include "test_support.h"

int set_position(const std::string& fen) { return set_up_fen(fen); }

uint64_t perft_count(int depth) {
  SearchContext* main = &main_context();
  // Play starts at ply 1, so its slot must hold the root's castling rights and en-passant target,
  // not what an earlier walk left there.
  main->ply_state[1] = main->ply_state[0];
  main->move_list_bounds[1] = main->move_storage;
  perft_leaf_count = 0;
  count_perft_leaves(main, 1, depth, game.side_to_move);
  return perft_leaf_count;
}

std::vector<SuitePosition> read_perft_suite() {
  std::vector<SuitePosition> suite;
  for (const std::string& line : read_test_data_lines("perftsuite.epd")) {
    std::istringstream fields(line);
    SuitePosition position;
    std::getline(fields, position.fen, ';');
    std::string part;
    while (std::getline(fields, part, ';')) {
      std::istringstream depth_field(part);
      std::string label;
      uint64_t count;
      // The label is read and dropped: in "fen;D1 20;D2 400" the 20 becomes counts[0] and the 400
      // counts[1], so the fields must run from depth 1 without a gap.
      if (depth_field >> label >> count) position.counts.push_back(count);
    }
    if (!position.fen.empty()) suite.push_back(position);
  }
  return suite;
}

std::vector<PackedMove> legal_moves(SearchContext* context, int ply, int wtm) {
  PackedMove list[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(context, ply, wtm, list);
  end = produce_quiet_moves(context, ply, wtm, end);
  std::vector<PackedMove> legal;
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, ply, *m, wtm);
    const BoardState& p = context->position;
    // The reference follows the live position, so after a king move this tests the king's new
    // square.
    if (!square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm)) legal.push_back(*m);
    retract_move(context, ply, *m, wtm);
  }
  return legal;
}

namespace {

void walk_from(SearchContext* context, int ply, int depth, int wtm,
               const std::function<void(SearchContext*, int, int)>& visit) {
  visit(context, ply, wtm);
  if (depth == 0) return;
  for (PackedMove m : legal_moves(context, ply, wtm)) {
    apply_move(context, ply, m, wtm);
    walk_from(context, ply + 1, depth - 1, 1 - wtm, visit);
    retract_move(context, ply, m, wtm);
  }
}

}  // namespace

void walk_tree(int depth, const std::function<void(SearchContext*, int, int)>& visit) {
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  walk_from(main, 1, depth, game.side_to_move, visit);
}

const char* const WALK_POSITIONS[5] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
};
