// Searching on the opponent's time: guess the opponent's move, make it, and
// search the answer until the real move (or another line) arrives.
#pragma once

#include "core/context.h"

enum PonderResult {
  PONDER_NONE = 0,             // nothing was pondered
  PONDER_HIT = 1,              // the predicted move came and the search finished as the engine's own
  PONDER_ENDED = 2,            // the ponder search ended by itself (or by "SP"); the move is still to come
  PONDER_COMMAND_WAITING = 3,  // a line stopped the search and waits in input_line
};

// Called by the main loop's input cycle before it waits for a line, with the
// opponent to move in the game position. The game position, its keys, the
// repetition list and the move number are the same afterwards on every path.
int ponder_on_opponent_time(SearchContext* root);
// 2: fifty reversible moves after the predicted move; 1: its position is on
// the board for the third time; else 0.
int test_root_draw(SearchContext* context);

int command_hint(SearchContext* root);
int command_ponder(SearchContext* root);
