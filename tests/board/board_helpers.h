// Shared helpers of the board tests: FEN set-up from one text and perft counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"

// Sets the main context to the FEN text with a full set-up; returns the side to move.
int set_position(const std::string& fen);
// Legal-move paths of `depth` plies from the main context's game position.
uint64_t perft_count(int depth);

struct SuitePosition {
  std::string fen;
  std::vector<uint64_t> counts;  // counts[d - 1] is the count at depth d
};
std::vector<SuitePosition> read_perft_suite();

// The legal moves of the side to move at `ply` (captures first, then quiet moves).
std::vector<PackedMove> legal_moves(SearchContext* context, int ply, int wtm);


// Visits every node of the legal-move tree of `depth` plies below the main
// context's game position (the root included) with (context, ply, side to move);
// the root is ply 1.
void walk_tree(int depth, const std::function<void(SearchContext*, int, int)>& visit);

// Positions with castling, en passant, promotions and checks in their first plies.
extern const char* const WALK_POSITIONS[5];
