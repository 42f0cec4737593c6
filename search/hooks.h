// Where the search meets pieces that are not built yet. It answers "no" for
// now: no tablebase.
#pragma once

#include <atomic>

#include "search/context.h"

// 1 with *score set when a tablebase knows the position.
int search_probe_tablebase(SearchContext* context, int ply, int wtm, int* score);
