// Moves as text: SAN out, SAN, castling and coordinate spellings in.
#pragma once

#include "core/board.h"
#include "core/context.h"

// A move's text by value, so that two texts in one print never share a buffer;
// read it through .text while the value lives.
struct MoveText {
  char text[16];
};

// wtm is the side making the move, in the position before it at `ply`.
MoveText format_move_algebraic(SearchContext* context, PackedMove move, int ply, int wtm);
// use_stored_list matches against interface_state.opponent_move_list instead of
// generating (and then applies no legality or check filter).
PackedMove parse_move_algebraic(SearchContext* context, const char* text, int ply, int wtm, int silent,
                                int use_stored_list);
PackedMove parse_coordinate_move(SearchContext* context, const char* text, int ply, int wtm, int silent,
                                 int use_stored_list);
