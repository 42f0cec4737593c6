// Search records, the large tables' memory, NUMA placement and the search's locks.
#pragma once

#include <sched.h>
#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "platform/spin_lock.h"

// A block taken from the system, kept whole so it can be given back.
struct TableMemory {
  void* raw = nullptr;
  size_t bytes = 0;
};

extern SpinLock numa_lock, output_lock, smp_lock, root_lock;
extern int numa_enabled;
extern int numa_highest_node;
// Processor sets, so that nodes with processors past the 64th work too.
extern cpu_set_t numa_node_masks[256];

// Makes the main context on a 128-byte boundary; it lives for the whole process.
SearchContext* create_main_context();
void allocate_thread_blocks(int thread_index);
// Zero-filled; ends the process when the system refuses the memory.
void* allocate_table_memory(size_t bytes, int thread_count);
// The same, but nullptr where the system refuses the memory.
void* try_allocate_table_memory(size_t bytes, int thread_count);
void release_virtual_memory(TableMemory& block);
void detect_numa_layout();
void reset_spin_locks();

// Where the NUMA layout is read from; a test may point it at a fake tree, and
// forget the layout read so far so that the next detection reads it anew (the
// engine reads it once, before its threads start).
extern const char* numa_sysfs_root;
void forget_numa_layout();
