#include "board/perft.h"

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/tables.h"

uint64_t perft_leaf_count = 0;

namespace {

// The design's test, one move at a time: make it, look at the mover's king, unmake.
uint64_t count_if_king_safe(SearchContext* context, int ply, int side, PackedMove move) {
  apply_move(context, ply, move, side);
  const BoardState& p = context->position;
  bool safe = !square_under_attack(context, side ? p.white_king : p.black_king, 1 - side);
  retract_move(context, ply, move, side);
  return safe;
}

// The last ply counts the moves after which the mover's king is not attacked.
// Out of check that is known without making them: a king step is safe when its
// target is not attacked now (no slider can see past a king that is not in
// check), and any other man's move is safe unless the man is pinned and leaves
// the line of its pin. Castling, en passant and positions in check are rare and
// are made and tested as they stand.
uint64_t count_king_safe_moves(SearchContext* context, int ply, int side, const PackedMove* list,
                               const PackedMove* end) {
  const BoardState& p = context->position;
  const int king = side ? p.white_king : p.black_king;
  uint64_t count = 0;
  if (square_under_attack(context, king, 1 - side)) {
    for (const PackedMove* m = list; m < end; m++) count += count_if_king_safe(context, ply, side, *m);
    return count;
  }
  u64 pinned = 0;
  for (u64 near = attacks_queen(p, king) & (side ? p.white_occupied : p.black_occupied); near; near &= near - 1) {
    int square = 63 - __builtin_ctzll(near);
    if (shields_own_king(context, side, square)) pinned |= square_mask[square];
  }
  for (const PackedMove* m = list; m < end; m++) {
    const PackedMove move = *m;
    const int from = move_from(move), to = move_to(move), piece = move_piece(move);
    if (piece == PIECE_KING) {
      if (to - from == 2 || from - to == 2) count += count_if_king_safe(context, ply, side, move);
      else count += !square_under_attack(context, to, 1 - side);
    } else if (piece == PIECE_PAWN && move_captured(move) == PIECE_PAWN && p.board[to] == 0) {
      count += count_if_king_safe(context, ply, side, move);
    } else {
      count += !(pinned & square_mask[from]) || square_direction[king][to] == square_direction[king][from];
    }
  }
  return count;
}

// Illegal moves are caught one ply late: an inner ply whose captures include
// the king is a position after an illegal move and counts nothing; at the last
// ply the mover's king is tested.
void count_leaves(SearchContext* context, int ply, int depth, int side) {
  PackedMove* list = context->move_list_bounds[ply];
  PackedMove* end = produce_capture_moves(context, ply, side, list);
  for (PackedMove* m = list; m < end; m++)
    if (move_captured(*m) == PIECE_KING) return;
  end = produce_quiet_moves(context, ply, side, end);
  context->move_list_bounds[ply + 1] = end;
  if (depth == 1) {
    perft_leaf_count += count_king_safe_moves(context, ply, side, list, end);
    return;
  }
  for (PackedMove* m = list; m < end; m++) {
    apply_move(context, ply, *m, side);
    count_leaves(context, ply + 1, depth - 1, 1 - side);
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
