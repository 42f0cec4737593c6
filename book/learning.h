// What the engine learns from its games: book learning, result learning and
// position learning, as the game loop calls them.
#pragma once

#include "search/context.h"

// Book learning (kind 0) and result learning (kind 2) on the game just played;
// value_given 1: value is the result, not a search value.
void LearnBook(SearchContext* context, int value, int depth, int value_given, int kind);
// Position learning after each engine move: previous_value and value are the
// values of the engine's last two moves.
void store_position_lesson(SearchContext* context, int wtm, int previous_value, int value);
