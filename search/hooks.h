// Where the search meets pieces that are not built yet. Each answers "no" for
// now: no idle worker, no tablebase.
#pragma once

#include <atomic>

#include "search/context.h"

// Threads waiting for work at a split point.
extern std::atomic<int> idle_threads;
// 1 when the rest of the node's moves was searched by worker threads.
int split_search(SearchContext* context);
// 1 with *score set when a tablebase knows the position.
int search_probe_tablebase(SearchContext* context, int ply, int wtm, int* score);
