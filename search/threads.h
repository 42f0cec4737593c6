// Worker threads, their work slots and the split points they share.
#pragma once

#include <atomic>

#include "core/context.h"

// One slot per thread: none = idle, a record = work there, the thread's own
// split record = its split point finished, THREAD_LEAVE = exit.
extern std::atomic<SearchContext*> thread_work[MAX_THREADS];
inline SearchContext* const THREAD_LEAVE = reinterpret_cast<SearchContext*>(~uintptr_t(0));

// Threads spinning in wait_for_work; the search splits only while some are.
extern std::atomic<int> idle_threads;

// Marks every slot from `count` on as beyond the thread count; the idle
// threads there leave, and this returns once they have ended.
void mark_threads_beyond_count(int count);

// Starts the worker threads that `count` asks for (again, after a lower
// count let some leave) and waits until each is ready for work.
void start_worker_threads_up_to(int count);

// At quit: lets every worker leave its wait and joins it.
void stop_worker_threads();

// 1 when the rest of the node's moves was searched by several threads (the
// result in the record's split_value); 0 when the node was not split. The
// caller fills split_arguments first.
int split_search(SearchContext* record);

// The nodes of the whole search so far, over every thread: the main record's
// and those of the split records still at work. Any thread may ask.
uint64_t search_node_count();

// Test seam, called by the tests alone: the number of worker threads running now.
int count_running_worker_threads();
