// King safety before the endgame and the castling prospects of the root's rights.
#pragma once

#include "core/context.h"

// White minus Black; leaves the defect counts and tropism targets in evaluation_scratch.
int score_king_safety(SearchContext* context, int ply);
int score_castling_prospects_white(SearchContext* context, int ply);
int score_castling_prospects_black(SearchContext* context, int ply);
