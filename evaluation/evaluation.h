// The static evaluation and its per-search set-up.
#pragma once

#include "search/context.h"

// Value for the side to move; may be exactly alpha or beta (lazy exit).
int score_position(SearchContext* context, int ply, int wtm, int alpha, int beta);
void prepare_root_search(SearchContext* context, int root_side);
void update_game_phase();

// Terms and tests of score_position, White minus Black, for the score display.
int score_material_imbalance(SearchContext* context);
int score_mating_drive(SearchContext* context);
// can_win: bit 0 White can still win, bit 1 Black can.
int refine_can_win_white_pawns(SearchContext* context, int can_win);
int refine_can_win_black_pawns(SearchContext* context, int can_win);
// 1 when the bare king on the edge has no flight square; otherwise `value`.
int white_king_area_covered(SearchContext* context, int value);
int black_king_area_covered(SearchContext* context, int value);

// Shows the white and black piece-square tables of every piece the word names.
void print_piece_square_tables(const char* typed);
