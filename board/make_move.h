// Make and unmake, the attack test and the rebuild of derived fields.
#pragma once

#include "core/board.h"
#include "core/context.h"

void apply_move(SearchContext* context, int ply, PackedMove move, int wtm);
void retract_move(SearchContext* context, int ply, PackedMove move, int wtm);
int square_under_attack(SearchContext* context, int square, int side);
// Recomputes the main context's derived fields from its board and the given state.
void rebuild_board_state(PlyState* state);
// The castling and en-passant part of a position key for that state.
u64 castle_and_ep_keys(const PlyState& state);
