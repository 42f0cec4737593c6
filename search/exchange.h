// Static exchange evaluation: what a capture sequence on one square wins or loses.
#pragma once

#include "core/context.h"

// Values by PieceKind, as the ordering code counts them.
constexpr int kind_value(int kind) {
  constexpr int values[8] = {0, 100, 300, 40000, 0, 300, 500, 900};
  return values[kind & 7];
}

// The material balance, for `side`, of the exchange that a capture from `from` to `to` starts.
int estimate_exchange_gain(SearchContext* context, int from, int to, int side);
