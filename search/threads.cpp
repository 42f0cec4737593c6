#include "search/threads.h"

std::atomic<SearchContext*> thread_work[MAX_THREADS];

void mark_threads_beyond_count(int count) {
  for (int t = count; t < MAX_THREADS; t++) thread_work[t].store(THREAD_LEAVE, std::memory_order_release);
}

// Searches run on the main thread alone until workers can share them.
void start_worker_threads_up_to(int) {}
