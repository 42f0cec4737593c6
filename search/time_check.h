// How long a search may think, whether it must stop now, and the time texts.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/context.h"

constexpr int TIME_KIND_PONDER_CHOICE = 2;

// kind 0: the main thread's CPU time; otherwise the wall clock. Centiseconds.
uint32_t clock_centiseconds(int kind);
// Both texts live in per-thread buffers overwritten by the thread's next call.
const char* time_to_text(uint32_t centiseconds);
const char* format_clock(uint32_t centiseconds);
// Set while the driver orders the root moves by their captures and during the
// first two iterations, where the interior search's own checks cannot stop a
// capture search that runs long: the capture search then watches the hard
// limit itself.
extern std::atomic<bool> capture_search_watches_time;

// Whether a search on the engine's own time has passed its hard limit.
bool hard_time_limit_passed();

// Called by the main thread's capture search when its node count runs out
// while it watches the time: past the hard limit the search is stopped.
void stop_capture_search_out_of_time(SearchContext* context);

// Sets the target and hard limit of a search; `report` false computes them
// without printing (or changing any setting).
void allocate_search_time(int kind, bool report = true);
int decide_time_is_up(SearchContext* context, int from_root_picker);
// The main thread's look between nodes: waiting input goes to the command layer
// through its hook and, with check_clock, a time-up stops every search. Only the
// main thread may call it. True when time is up.
bool poll_time_and_input(SearchContext* context, int ply, bool check_clock);
