// The per-thread search record: the position, then everything kept per ply.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/board.h"
#include "core/pawn_entry.h"
#include "platform/spin_lock.h"

constexpr int MAX_THREADS = 1024;
constexpr int SPLIT_RECORDS_PER_THREAD = 16;
constexpr int CONTEXT_POOL_SIZE = 1 + SPLIT_RECORDS_PER_THREAD * MAX_THREADS;
// Room for a full list at every ply, so that no position can overrun it.
constexpr int MAX_MOVES_PER_PLY = 256;
constexpr int MOVE_STORAGE_SIZE = 66 * MAX_MOVES_PER_PLY;
constexpr int REPETITION_LIST_SIZE = 256;
constexpr int PLY_UNITS = 60;

// How a principal line ended.
enum LineEnd : uint8_t { LINE_NORMAL = 0, LINE_HASH = 1, LINE_TABLEBASE = 2 };

struct PrincipalLine {
  u32 path[65];
  uint8_t end_kind;
  uint8_t pathl;  // last ply the line holds
  uint8_t pathd;  // iteration depth that made it
};

struct NextStatus {
  int32_t phase;
  int32_t count;
  u32* next;
};

struct SplitArguments {
  int32_t alpha, beta, value, wtm, depth, ply, mate_threat, recapture;
};

// Statistics counters, in record order.
enum StatisticIndex {
  STAT_FAIL_HIGH,
  STAT_FAIL_HIGH_FIRST,
  STAT_EVALUATIONS,
  STAT_HASH_PROBES,
  STAT_HASH_HITS,
  STAT_HASH_DEEP_HITS,
  STAT_HASH_UPPER,
  STAT_HASH_LOWER,
  STAT_HASH_EXACT,
  STAT_PAWN_PROBES,
  STAT_PAWN_HITS,
  STAT_EGTB_PROBES,
  STAT_EGTB_HITS,
  STAT_CHECK_EXTENSIONS,
  STAT_RECAPTURE_EXTENSIONS,
  STAT_PUSH_EXTENSIONS,
  STAT_ONE_REPLY_EXTENSIONS,
  STAT_MATE_EXTENSIONS,
  STATISTICS_COUNT
};

struct SearchContext {
  BoardState position;
  u64 saved_hash_keys[PLY_STATES];
  u64 repetition_list[REPETITION_LIST_SIZE];
  u64 all_pawns;
  // Counted by the record's own thread, read by any thread that reports the
  // whole search's count (count_node keeps the hot path free of locked adds).
  std::atomic<u64> nodes;
  u64 saved_pawn_hash_keys[PLY_STATES];
  PawnTableEntry pawn_entry_copy;
  PlyState ply_state[PLY_STATES];
  NextStatus next_status[65];
  PrincipalLine pv[65];
  int32_t repetition_count;
  u32 current_move[65];
  u32 hash_move[PLY_STATES];  // the line printer probes past the last searched ply
  u32* move_list_bounds[66];
  int32_t nodes_until_check;
  int64_t statistics[STATISTICS_COUNT];  // long analyses overflow 32 bits
  u32 killers[65][2];
  u32 move_storage[MOVE_STORAGE_SIZE];
  int32_t sort_keys[MAX_MOVES_PER_PLY];
  int8_t in_check[65];
  int8_t move_phase[65];
  int32_t split_value;
  int32_t evaluation_scratch[5];
  int32_t root_move_index;
  SpinLock context_lock;
  int32_t thread_index;
  std::atomic<int8_t> stop;
  char root_move_text[16];
  char root_move_number_text[16];
  std::atomic<SearchContext*> worker_contexts[MAX_THREADS];  // read by the progress display while threads work
  SearchContext* parent;
  std::atomic<int32_t> active_workers;
  SplitArguments split_arguments;
  std::atomic<int32_t> in_use;
};

// Names for the evaluation's five scratch words.
enum EvaluationScratch {
  WHITE_KING_DEFECTS,
  BLACK_KING_DEFECTS,
  WHITE_KING_TARGET,
  BLACK_KING_TARGET,
  ENDGAME_EVALUATION
};

// "No parent": all ones.
inline SearchContext* const NO_PARENT = reinterpret_cast<SearchContext*>(~uintptr_t(0));

// [0] is the main context; [16t + 1 .. 16t + 16] are thread t's split records.
extern SearchContext* context_pool[CONTEXT_POOL_SIZE];

// One more node for the record; only its own thread counts on it.
inline void count_node(SearchContext* context) {
  context->nodes.store(context->nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

inline SearchContext& main_context() { return *context_pool[0]; }
