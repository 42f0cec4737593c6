// The operating-system layer: memory, processor affinity and the processor count.
#pragma once

#include <sched.h>
#include <cstddef>
#include <cstdint>

// Committed, zero-filled read-write pages; nullptr when refused.
void* commit_pages(size_t bytes);
// Address space with no access, to be committed page by page.
void* reserve_pages(size_t bytes);
bool commit_reserved_pages(void* address, size_t bytes);
void release_pages(void* address, size_t bytes);
size_t page_size();

// Affinity of the calling thread.
bool get_thread_affinity(cpu_set_t& set);
bool set_thread_affinity(const cpu_set_t& set);
int current_processor();
