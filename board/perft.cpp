#include "board/perft.h"

#include "board/make_move.h"
#include "board/movegen.h"

uint64_t perft_leaf_count = 0;

namespace {

// Illegal moves are caught one ply late: an inner ply whose captures include
// the king is a position after an illegal move and counts nothing; at the last
// ply the mover's king is tested directly.
void count_leaves(SearchContext* context, int ply, int depth, int side) {
  PackedMove* list = context->move_list_bounds[ply];
  PackedMove* end = produce_capture_moves(context, ply, side, list);
  for (PackedMove* m = list; m < end; m++)
    if (move_captured(*m) == PIECE_KING) return;
  end = produce_quiet_moves(context, ply, side, end);
  context->move_list_bounds[ply + 1] = end;
  BoardState& p = context->position;
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, ply, *m, side);
    if (depth > 1) count_leaves(context, ply + 1, depth - 1, 1 - side);
    else if (!square_under_attack(context, side ? p.white_king : p.black_king, 1 - side)) perft_leaf_count++;
    retract_move(context, ply, *m, side);
  }
}

}  // namespace

int perft_depth_limit(SearchContext* context, int ply) {
  if (ply < 0 || ply > MAX_PLY) return 0;
  PackedMove* list = context->move_list_bounds[ply];
  PackedMove* storage_end = context->move_storage + MOVE_STORAGE_SIZE;
  if (list < context->move_storage || list > storage_end) return 0;
  long room = long(storage_end - list) / MAX_POSITION_MOVES;
  // The last ply's list bound is written at ply + depth, which must exist.
  long by_ply = MAX_PLY + 1 - ply;
  long limit = room < by_ply ? room : by_ply;
  return limit > 0 ? int(limit) : 0;
}

void count_perft_leaves(SearchContext* context, int ply, int depth, int side) {
  int limit = perft_depth_limit(context, ply);
  if (depth > limit) depth = limit;
  if (depth < 1) return;
  count_leaves(context, ply, depth, side);
}
