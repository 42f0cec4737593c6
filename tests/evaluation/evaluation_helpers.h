// Shared set-up of the evaluation tests: positions from FEN, colour flips, walks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"

// Start-up tables, a pawn table of 2^log2 entries and a small transposition table.
SearchContext* prepare_evaluation_tests(int pawn_log2 = 12);
// Sets the main context to the FEN text (ply_state[1] copied from ply_state[0]).
void set_fen(const std::string& fen);
// The same position with the colours swapped and the ranks mirrored.
std::string flip_colours(const std::string& fen);
// The main context's position at `ply` as FEN text, with wtm to move.
std::string position_fen(const SearchContext* context, int ply, int wtm);
// Sets up the FEN, rebuilds the per-search tables for root_side and evaluates
// with a full window, for the side to move.
int evaluate_fen(const std::string& fen, int root_side);
// Calls visit at every node of a legal-move walk of `depth` plies from the main
// context's position (the root included).
void walk_positions(int depth, const std::function<void(SearchContext*, int ply, int wtm)>& visit);
