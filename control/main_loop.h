// The main loop: one pass per opponent's move and the engine's reply, with the
// draw claims, draw offers and resignation that go with them.
#pragma once

#include "core/context.h"

enum DrawClaim {
  DRAW_CLAIM_NONE = 0,
  DRAW_CLAIM_FIFTY_MOVES = 1,
  DRAW_CLAIM_REPETITION = 2,
  DRAW_CLAIM_MATERIAL = 3,
  // Material that is drawn in practice but not dead: offered, never claimed.
  DRAW_OFFER_MATERIAL = 4,
};

enum GameDecision { DECISION_NONE = 0, DECISION_RESIGN = 1, DECISION_OFFER_DRAW = 2 };

// The claim the position at `ply` of the main context gives, the repetition
// list's current entry being that position; side is the side that just moved.
int find_draw_claim(SearchContext* context, int ply, int side);
// Prints a claim (or the offer of DRAW_OFFER_MATERIAL) in the form of the mode.
void announce_draw_claim(int claim, int after_my_move);
// The engine offers a draw in the form of the mode, when offers are on.
void offer_draw();
// Answers the opponent's pending offer after the engine's search.
void answer_draw_offer(int value);
// Counts toward resignation and draw offers and acts on the decision.
int weigh_resignation_and_draw(SearchContext* context, int value);

[[noreturn]] void run_main_loop();
