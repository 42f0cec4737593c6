// The static evaluation and its per-search set-up.
#pragma once

#include "core/context.h"

// Value for the side to move; may be exactly alpha or beta (lazy exit).
int score_position(SearchContext* context, int ply, int wtm, int alpha, int beta);

// What the per-search set-up found the hash tables must lose: stored scores no
// longer fit a changed root side, trojan check or phase (both tables), or a long
// run of reversible moves (the transposition table). The search clears them.
enum TableClearing { CLEAR_NOTHING = 0, CLEAR_FOR_NEW_TERMS = 1, CLEAR_FOR_FIFTY_MOVES = 2 };
// Rebuilds the per-search tables for root_side; returns a mask of TableClearing.
int prepare_root_search(SearchContext* context, int root_side);
void update_game_phase();
// What a new position puts back: the lazy margin, the positional gap and the
// phase (the opening for the standard start, else a middle game).
void reset_game_phase(bool opening);

// Terms and tests of score_position, White minus Black, for the score display.
int score_material_imbalance(SearchContext* context);
int score_mating_drive(SearchContext* context);
// can_win: bit 0 White can still win, bit 1 Black can.
int refine_can_win_white_pawns(SearchContext* context, int can_win);
int refine_can_win_black_pawns(SearchContext* context, int can_win);
// 1 when the bare king on the edge has no flight square; otherwise `value`.
int white_king_area_covered(SearchContext* context, int value);
int black_king_area_covered(SearchContext* context, int value);

// The piece terms of score_position for one side, each in that side's favour
// (score_position adds White's and subtracts Black's). Reads the pawn entry,
// all_pawns and the scratch words as score_position leaves them; the tests
// compare the two colours through it.
struct PieceTerms {
  int32_t king, knights, bishops, bishop_setting, rooks, queens, tropism;
};
PieceTerms score_piece_terms(SearchContext* context, int side);
