// The iterative-deepening driver: one search for a move, iteration by iteration.
#pragma once

#include "core/context.h"
#include "search/move_picker.h"  // PHASE_ROOT_LIST

// A test line holds at most 32 words, so every move it can list fits.
constexpr int MAX_SOLUTION_MOVES = 32;

struct SolutionList {
  PackedMove solution_moves[MAX_SOLUTION_MOVES];
  int solution_count;
  int solution_avoid;  // 1: the moves are to be avoided ("am")
};
// Written by the test suites, read by the driver, which may end a test search
// early once the right move has held for `exitcnt` iterations.
extern SolutionList solution_list;

// Value for the side to move; the best line is left in the main context's pv[0]
// (path[1] the move, path[2] the expected reply). time_kind 2 is the short
// search that chooses a move to ponder. use_root_list 1: the caller built root_list.
int run_deepening_iterations(int wtm, int time_kind, int use_root_list);
void build_root_candidates(int wtm);
// Takes root_lock itself (after the time check); callers hold no lock but the owner's context_lock.
int select_unsearched_root_move(SearchContext* owner, SearchContext* searcher, int wtm);
// The caller holds root_lock.
void record_new_root_best(SearchContext* context, int value, int beta);
// The nodes a root move's subtree took, and a root move to be searched again; both take root_lock.
void credit_root_move_nodes(PackedMove move, uint64_t nodes);
void reopen_root_move(PackedMove move);
int root_split_allowed();
