// Counting the legal move paths of a given length: the move generator's oracle.
#pragma once

#include <cstdint>

#include "core/context.h"

extern uint64_t perft_leaf_count;

// The deepest count that the move lists from `ply` on can hold: every ply's
// list needs room for a full position's moves and the per-ply arrays end at 64.
int perft_depth_limit(SearchContext* context, int ply);
// Adds the leaves of the tree of `depth` plies below the position to
// perft_leaf_count; move_list_bounds[ply] must point into move_storage. A depth
// beyond perft_depth_limit is cut down to it.
void count_perft_leaves(SearchContext* context, int ply, int depth, int side);
