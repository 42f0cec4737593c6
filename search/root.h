// The iterative-deepening driver's state: the root move list and the values of one search.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/board.h"
#include "core/score.h"

enum RootStatus : uint8_t {
  ROOT_FAILED_LOW = 0x01,
  ROOT_FAILED_HIGH = 0x02,
  ROOT_BIG_TREE = 0x40,
  ROOT_SEARCHED = 0x80,
};

struct RootListEntry {
  uint64_t nodes;
  PackedMove move;
  uint8_t status;
};

constexpr int MAX_ROOT_MOVES = 256;

struct DriverState {
  RootListEntry root_list[MAX_ROOT_MOVES];
  int root_move_count = 0;
  int iteration_depth = 0;
  int root_alpha = 0, root_beta = 0;
  int root_best_value = 0;
  int last_root_value = 0;
  int easy_move = 0;
  int noise_passed = 0;
  int swindle_mode = 0;
  int tablebase_search_pieces = 0;
  int root_moves_all_drawn = 0;
  // A ponder hit restarts the engine's clock while worker threads search.
  std::atomic<uint32_t> search_start_time{0}, search_time_base{0};
  uint32_t search_end_time = 0, last_clock_reading = 0;
  // Written by worker threads at every split: kept off the lines the search reads at every node.
  alignas(64) uint32_t wall_start_time = 0, wall_elapsed = 0, busy_time = 0;
  int cpu_percent = 0;
  uint32_t work_start_time[1024] = {};
  int nodes_between_checks = 10000;
  int nps_estimate = 0;
  alignas(64) int split_count = 0, stop_count = 0, most_split_records = 0;
  uint32_t progress_reprint_time = 1500;
  std::atomic<int> time_abort_count{0};
};
extern DriverState driver;

// What stops every search at once (the clock, the input poll, a command) and
// what ends the worker threads; the search tests them after every recursive call.
struct StopFlags {
  std::atomic<int32_t> stop_all_searches{0};
  std::atomic<int32_t> quit_requested{0};
};
extern StopFlags stop_flags;

// Number of root entries carrying a status flag.
int count_root_entries_with(uint8_t status);
