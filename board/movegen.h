// Pseudo-legal move generation in a fixed order, and the single-move legality test.
#pragma once

#include "core/board.h"
#include "core/context.h"

// More than any position with at most 16 men a side can produce (nine queens,
// two of each other piece, the king and both castlings come to 323).
constexpr int MAX_POSITION_MOVES = 384;

// Each generator writes from `list` on and returns one past its last move.
PackedMove* produce_capture_moves(SearchContext* context, int ply, int wtm, PackedMove* list);
PackedMove* produce_quiet_moves(SearchContext* context, int ply, int wtm, PackedMove* list);
// Only when the side wtm is in check.
PackedMove* produce_check_escapes(SearchContext* context, int ply, int wtm, PackedMove* list);
int confirm_move_is_legal(SearchContext* context, int ply, int wtm, PackedMove move);
// Whether some position could hold this move word: squares that differ, kinds
// that exist, no king taken, a promotion (and only one) when a pawn reaches the
// last rank. A word read from a file is tested with it before it is trusted.
bool move_word_possible(PackedMove move);
u64 attackers_of_square(SearchContext* context, int square);
u64 squares_between(int direction, int a, int b);
int shields_own_king(SearchContext* context, int side, int square);
