// Worker threads and their work slots.
#pragma once

#include <atomic>

#include "search/context.h"

// One slot per thread: none = idle, a record = work there, the thread's own
// split record = its split point finished, THREAD_LEAVE = exit.
extern std::atomic<SearchContext*> thread_work[MAX_THREADS];
inline SearchContext* const THREAD_LEAVE = reinterpret_cast<SearchContext*>(~uintptr_t(0));

// Marks every slot from `count` on as beyond the thread count.
void mark_threads_beyond_count(int count);

// Starts the worker threads that `count` asks for and waits until each is ready.
void start_worker_threads_up_to(int count);
