// The static evaluation and its per-search set-up.
#pragma once

#include "search/context.h"

// Value for the side to move; may be exactly alpha or beta (lazy exit).
int score_position(SearchContext* context, int ply, int wtm, int alpha, int beta);
void prepare_root_search(SearchContext* context, int root_side);
void update_game_phase();
