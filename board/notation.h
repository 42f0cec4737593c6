// Moves as text: SAN out, SAN, castling and coordinate spellings in.
#pragma once

#include "board/board.h"
#include "search/context.h"

// The text lives in a static buffer overwritten by the next call.
const char* format_move_algebraic(SearchContext* context, PackedMove move, int ply, int wtm);
PackedMove parse_move_algebraic(SearchContext* context, const char* text, int ply, int wtm, int silent,
                                int use_stored_list);
int parse_move_piece_kind(SearchContext* context, const char* text, int ply, int wtm);
PackedMove parse_coordinate_move(SearchContext* context, const char* text, int ply, int wtm, int silent,
                                 int use_stored_list);
