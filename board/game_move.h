// Game moves: a move made on the game position at ply 0, with the repetition
// list that the draw claims and the search read.
#pragma once

#include "core/board.h"
#include "core/context.h"

// Makes a game move at ply 0 and keeps the repetition list.
void apply_game_move(SearchContext* context, PackedMove move, int side);
// The repetition list holds only the position on the board.
void restart_repetition_list(SearchContext* context);
