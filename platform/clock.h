// The clocks the engine reads: a monotonic wall clock and the calling thread's CPU time.
#pragma once

#include <cstdint>

uint32_t wall_clock_milliseconds();
// User CPU time of the calling thread in centiseconds; 0 when it cannot be read.
uint32_t thread_cpu_centiseconds();
