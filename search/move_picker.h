// Staged move picking: hash move, good captures, killers, history, then the rest.
#pragma once

#include "core/context.h"
#include "core/state.h"

enum PickPhase {
  PHASE_NONE = 0,
  PHASE_STORED_MOVE = 1,
  PHASE_MAKE_CAPTURES = 2,
  PHASE_GOOD_CAPTURES = 3,
  PHASE_FIRST_KILLER = 4,
  PHASE_SECOND_KILLER = 5,
  PHASE_MAKE_QUIET = 6,
  PHASE_ESCAPES = 7,
  PHASE_BEST_HISTORY = 8,
  PHASE_MORE_HISTORY = 9,
  PHASE_LEFTOVER = 10,
  PHASE_ROOT_LIST = 11
};

int choose_next_move_staged(SearchContext* context, int ply, int wtm);
int choose_next_escape_move(SearchContext* context, int ply, int wtm);
// 1 when a remembered move (hash move or killer) can be played in the position at ply.
int confirm_stored_move_fits(SearchContext* context, int ply, int wtm, PackedMove move);
void update_history_and_killers(SearchContext* context, int ply, int depth, int wtm, PackedMove move);
// The first table holds White's moves, the second Black's, by from and to squares.
// Shared by all threads without locks; a lost update only weakens ordering.
extern int32_t history_table[2][4096];
inline int32_t& history_entry(int wtm, PackedMove move) { return history_table[wtm ? 0 : 1][move & 0xfff]; }
// History rises by depth squared and saturates instead of wrapping.
void add_history_credit(int wtm, PackedMove move, int depth);
