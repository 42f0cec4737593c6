// What the engine learns from its games: book learning, result learning and
// position learning, as the game loop calls them.
#pragma once

#include "core/context.h"

// Kinds: 0 records a search value after an engine move out of book, 1 learns
// from the game now (its end or a new game), 2 is result learning.
// value_given 1: value is the result from White's side, not a search value.
void LearnBook(SearchContext* context, int value, int depth, int value_given, int kind);
// Position learning after each engine move: previous_value and value are the
// values of the engine's last two moves.
void store_position_lesson(SearchContext* context, int wtm, int previous_value, int value);
