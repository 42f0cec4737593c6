// How far a null move reduces the depth: the search tries it, the table's
// avoid-null test asks whether it could still fail high.
#pragma once

#include "core/context.h"
#include "core/state.h"

// Beyond this depth, with more than 8 piece units, the larger reduction.
constexpr int NULL_MOVE_DEEP_DEPTH = 6 * PLY_UNITS;

// The reduction at `depth` for a side with `pieces` piece units.
inline int null_move_reduction(int depth, int pieces) {
  return depth > NULL_MOVE_DEEP_DEPTH && pieces > 8 ? options.null_depth_max : options.null_depth_min;
}
