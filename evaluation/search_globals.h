// The evaluation's values for one search: its margins and the game phase, which
// the driver and the commands set before a search and a new position resets.
#pragma once

#include <cstdint>

struct SearchGlobals {
  int32_t lazy_margin = 200;
  int32_t max_positional_gap = 300;
  int32_t in_opening = 1;
  int32_t in_middlegame = 0;
  int32_t in_endgame = 0;
  int32_t root_side_terms = 1;
  int32_t root_side = 1;
  // Set while a test suite, the benchmark or an evaluation test runs.
  int32_t batch_run = 0;
};
extern SearchGlobals search_globals;
