// Test set-up for the search: positions from FEN text and a table of a chosen size.
#pragma once

#include <string>

#include "core/context.h"

// Places the men of a FEN text on the main context; returns the side to move.
// Root state in ply_state[0] and ply_state[1]; repetition list holds the root key.
int load_test_position(const std::string& fen);
// A wiped transposition table of 2^log2 buckets.
void prepare_transposition_table(int log2);

struct FixedDepthResult {
  int value;
  PackedMove move;
  uint64_t nodes;
};

// The legal moves of the main context's root (ply 1), generator order.
int fill_root_list(int wtm);
// Iterations 1..iterations with a full window on the main context; no clock, no book.
FixedDepthResult search_to_fixed_depth(int wtm, int iterations);
