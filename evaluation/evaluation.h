// The static evaluation and its per-search set-up.
#pragma once

#include "search/context.h"

// Value for the side to move; may be exactly alpha or beta (lazy exit).
int score_position(SearchContext* context, int ply, int wtm, int alpha, int beta);
void prepare_root_search(SearchContext* context, int root_side);
void update_game_phase();
// Shows the white and black piece-square tables of every piece the word names.
void print_piece_square_tables(const char* typed);
