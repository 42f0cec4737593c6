// The root move list and the state of the running search that the nodes read.
#pragma once

#include <atomic>
#include <cstdint>

#include "search/context.h"

constexpr int ROOT_FAILED_LOW = 0x01;
constexpr int ROOT_FAILED_HIGH = 0x02;
constexpr int ROOT_BIG_TREE = 0x40;
constexpr int ROOT_SEARCHED = 0x80;
constexpr int MAX_ROOT_MOVES = 256;

struct RootListEntry {
  u64 nodes;
  PackedMove move;
  int32_t status;
};

struct SearchProgress {
  int32_t iteration_depth = 1;
  int32_t root_alpha = -32769, root_beta = 32769;
  int32_t root_best_value = 0;
  int32_t last_root_value = 0;
  int32_t easy_move = 0;
  int32_t noise_passed = 0;
  int32_t tablebase_search_pieces = 0;
  int32_t nodes_between_checks = 10000;
  std::atomic<int32_t> time_abort_count{0};
  std::atomic<int32_t> idle_threads{0};
  // Kinds of search that keep a single root move searching.
  int32_t analyzing = 0, annotating = 0, book_search_active = 0, choosing_ponder_move = 0;
  // > 0: search only this root move; < 0: search every root move but -search_only_move.
  int32_t search_only_move = 0;
};

extern SearchProgress search_progress;
extern RootListEntry root_list[MAX_ROOT_MOVES];
extern int root_move_count;

// PHASE_ROOT_LIST with the owner's current_move[1] and root_move_index set, or 0.
int select_unsearched_root_move(SearchContext* owner, SearchContext* searcher, int wtm);
void record_new_root_best(SearchContext* context, int value, int beta);
int root_split_allowed();
