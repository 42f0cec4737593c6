// Static exchange evaluation: what a capture sequence on one square wins or loses.
#pragma once

#include "core/context.h"
#include "core/score.h"  // kind_value


// The material balance, for `side`, of the exchange that a capture from `from` to `to` starts.
int estimate_exchange_gain(SearchContext* context, int from, int to, int side);
