// How long a search may think, whether it must stop now, and the time texts.
#pragma once

#include <cstdint>

#include "core/context.h"

constexpr int TIME_KIND_PONDER_CHOICE = 2;

// kind 0: the main thread's CPU time; otherwise the wall clock. Centiseconds.
uint32_t clock_centiseconds(int kind);
// Both texts live in per-thread buffers overwritten by the thread's next call.
const char* time_to_text(uint32_t centiseconds);
const char* format_clock(uint32_t centiseconds);
void allocate_search_time(int kind);
int decide_time_is_up(SearchContext* context, int from_root_picker);
// The main thread's look between nodes: waiting input goes to the command layer
// through its hook and, with check_clock, a time-up stops every search. Only the
// main thread may call it. True when time is up.
bool poll_time_and_input(SearchContext* context, int ply, bool check_clock);
