// The clocks the engine reads: a monotonic wall clock and the calling thread's CPU time.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t wall_clock_milliseconds();
// CPU time of the calling thread in centiseconds; 0 when it cannot be read.
uint32_t thread_cpu_centiseconds();
// The main thread's CPU time, whichever thread asks (searches are timed by the
// thread that runs the game). The first call names the main thread.
void remember_main_thread();
uint32_t main_thread_cpu_centiseconds();
// Today's local date as "%4d.%02d.%02d".
void format_today_date(char* out, size_t size);
