/*
 * Provides the memory for search records and large tables and spreads it over the NUMA nodes. Both
 * allocation paths first run the layout detection, which fills the node masks once; a thread
 * number is then mapped to a node, and memory is touched while the calling thread is pinned there.
 * Records are built in place and published in context_pool. Refused memory ends the process,
 * except in the table call that returns nullptr. With NUMA off, the same calls allocate without
 * pinning.
 */
#include "search/memory.h"

#include <dirent.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/output.h"
#include "core/state.h"
#include "platform/system.h"

SpinLock numa_lock, output_lock, smp_lock, root_lock;
int numa_enabled = 0;
int numa_highest_node = 0;
// Indexed by the engine's node number, which can differ from the kernel's: detection may exchange
// entry 0 with another.
cpu_set_t numa_node_masks[256];
const char* numa_sysfs_root = "/sys/devices/system/node";

namespace {

// Set with release order after the masks are filled, so a thread that reads 1 with acquire order
// also sees the finished layout without taking numa_lock.
std::atomic<int> numa_detected{0};

// Records live on 128-byte boundaries so that no two threads share a cache line.
SearchContext* construct_record(void* memory) {
  // Rounds up to a multiple of 128: 0x1010 becomes 0x1080. This can skip up to 127 bytes, so
  // callers must allocate that many extra.
  auto address = (reinterpret_cast<uintptr_t>(memory) + 127) & ~uintptr_t(127);
  return new (reinterpret_cast<void*>(address)) SearchContext();
}

// The engine cannot go on without the memory; it says what was refused before it ends.
// Several threads may be refused at once: the first says so and ends the process,
// the others wait for that end (exit run twice at once crashes).
[[noreturn]] void exit_with_system_error(size_t bytes, const char* what) {
  // Read first, since the output call below may change errno.
  int error = errno ? errno : ENOMEM;
  static std::atomic<bool> stopping{false};
  if (stopping.exchange(true)) {
    for (;;) pause();
  }
  write_output_masked(DISPLAY_ALWAYS, "ERROR.  %zu bytes for %s were refused (%s); the engine stops.\n", bytes, what,
                      std::strerror(error));
  std::exit(error);
}

void* allocate_record_memory() {
  void* memory = std::malloc(sizeof(SearchContext) + 127);
  if (!memory) {
    errno = ENOMEM;
    exit_with_system_error(sizeof(SearchContext) + 127, "the search records of a thread");
  }
  return memory;
}

// Reads a kernel cpu list such as "0-3,8,10-11" into a processor set.
cpu_set_t read_cpu_list(const std::string& path) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return mask;
  char text[4096] = "";
  if (!std::fgets(text, sizeof text, file)) text[0] = 0;
  std::fclose(file);
  // For "0-3,8" the first pass sets 0 to 3 and steps over the comma, the second sets 8. Text
  // without a leading number ends the loop, and an unreadable file gives an empty set.
  for (char* p = text; *p && *p != '\n';) {
    char* end;
    long first = std::strtol(p, &end, 10);
    if (end == p) break;
    long last = first;
    if (*end == '-') last = std::strtol(end + 1, &end, 10);
    for (long cpu = first; cpu <= last && cpu < CPU_SETSIZE; cpu++)
      if (cpu >= 0) CPU_SET(int(cpu), &mask);
    p = *end == ',' ? end + 1 : end;
  }
  return mask;
}

int highest_numa_node() {
  DIR* directory = opendir(numa_sysfs_root);
  if (!directory) return -1;
  int highest = -1;
  while (dirent* entry = readdir(directory)) {
    int node;
    char rest;
    // The extra %c rejects names with a tail: "node12" converts one item and counts, "node1x"
    // converts two and does not.
    if (std::sscanf(entry->d_name, "node%d%c", &node, &rest) == 1 && node > highest) highest = node;
  }
  closedir(directory);
  return highest;
}

// Pins the calling thread to one node's processors for as long as it lives.
struct PinnedToNode {
  cpu_set_t saved;
  bool have_saved;
  explicit PinnedToNode(int node) : have_saved(get_thread_affinity(saved)) {
    // Threads beyond the node count wrap around: with nodes 0 and 1, thread 3 gets node 1.
    set_thread_affinity(numa_node_masks[node % (numa_highest_node + 1)]);
  }
  ~PinnedToNode() {
    if (have_saved) set_thread_affinity(saved);
  }
};

}  // namespace

SearchContext* create_main_context() {
  SearchContext* main = construct_record(allocate_record_memory());
  main->in_use = 1;
  main->stop = 0;
  main->split_arguments.ply = 1;
  main->active_workers = 0;
  main->thread_index = 0;
  main->parent = NO_PARENT;
  context_pool[0] = main;
  return main;
}

void allocate_thread_blocks(int thread_index) {
  for (int i = 0; i < SPLIT_RECORDS_PER_THREAD; i++) {
    detect_numa_layout();
    void* memory;
    if (numa_enabled) {
      PinnedToNode pinned(thread_index);
      memory = commit_pages(sizeof(SearchContext) + 127);
      if (!memory) exit_with_system_error(sizeof(SearchContext) + 127, "the search records of a thread");
    } else {
      memory = allocate_record_memory();
    }
    SearchContext* record = construct_record(memory);
    record->in_use = 0;
    record->parent = NO_PARENT;
    release_lock(record->context_lock);
    // Slot 0 belongs to the main context, so thread 0 fills the slots from 1 and each further
    // thread the next block of SPLIT_RECORDS_PER_THREAD.
    context_pool[SPLIT_RECORDS_PER_THREAD * thread_index + 1 + i] = record;
  }
}

void* try_allocate_table_memory(size_t bytes, int thread_count) {
  detect_numa_layout();
  if (!numa_enabled || thread_count <= 1) return commit_pages(bytes);  // fresh anonymous pages are zero already
  size_t page = page_size();
  size_t pages = (bytes + page - 1) / page;
  auto* block = static_cast<char*>(reserve_pages(pages * page));
  if (!block) return nullptr;
  // Each page is committed and first touched while pinned to its node.
  for (int i = 0; i < thread_count; i++) {
    PinnedToNode pinned(i);
    // Deals the pages out in turn: 10000 bytes in 4096-byte pages make 3 pages, and with two
    // threads thread 0 gets pages 0 and 2, thread 1 gets page 1.
    for (size_t p = size_t(i); p < pages; p += size_t(thread_count)) {
      if (!commit_reserved_pages(block + p * page, page)) {
        release_pages(block, pages * page);
        return nullptr;
      }
      // Linux by default places a page on the node that first writes to it, so this write must
      // happen while pinned.
      std::memset(block + p * page, 0, page);
    }
  }
  return block;
}

void* allocate_table_memory(size_t bytes, int thread_count) {
  void* block = try_allocate_table_memory(bytes, thread_count);
  if (!block) exit_with_system_error(bytes, "a hash table");
  return block;
}

void release_virtual_memory(TableMemory& block) {
  release_pages(block.raw, block.bytes);
  // Clears the pointer and size so that the owner keeps no reference to released pages.
  block = TableMemory{};
}

void detect_numa_layout() {
  if (numa_detected.load(std::memory_order_acquire)) return;
  acquire_lock(numa_lock);
  // Another thread may have finished detection while this one waited for the lock.
  if (numa_detected.load(std::memory_order_relaxed)) {
    release_lock(numa_lock);
    return;
  }
  std::printf("\nInitializing multiple threads.\n");
  int highest = highest_numa_node();
  // No readable directory (-1) and a single node 0 both count as SMP.
  if (highest <= 0) {
    std::printf("System is SMP, not NUMA.\n");
  } else {
    numa_enabled = 1;
    numa_highest_node = highest > 255 ? 255 : highest;
    std::printf("System is NUMA. %d nodes reported by Linux\n", numa_highest_node + 1);
    for (int node = 0; node <= numa_highest_node; node++) {
      numa_node_masks[node] = read_cpu_list(std::string(numa_sysfs_root) + "/node" + std::to_string(node) + "/cpulist");
      std::printf("Node %d CPUs: ", node);
      for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &numa_node_masks[node])) std::printf("%d ", cpu);
      std::printf("\n");
      // A thread cannot be pinned to a node without processors, so one such node turns placement
      // off for all.
      if (CPU_COUNT(&numa_node_masks[node]) == 0) numa_enabled = 0;
    }
    int ideal = current_processor();
    std::printf("Current ideal CPU is %u\n", unsigned(ideal));
    // Node 0 is always the node of the main thread.
    if (ideal >= 0 && ideal < CPU_SETSIZE && !CPU_ISSET(ideal, &numa_node_masks[0])) {
      for (int j = 1; j <= numa_highest_node; j++) {
        if (CPU_ISSET(ideal, &numa_node_masks[j])) {
          std::printf("Exchanging nodes 0 and %d\n", j);
          std::swap(numa_node_masks[0], numa_node_masks[j]);
          break;
        }
      }
    }
  }
  std::fflush(stdout);
  numa_detected.store(1, std::memory_order_release);
  release_lock(numa_lock);
}

void forget_numa_layout() {
  acquire_lock(numa_lock);
  numa_enabled = 0;
  numa_highest_node = 0;
  for (cpu_set_t& mask : numa_node_masks) CPU_ZERO(&mask);
  numa_detected.store(0, std::memory_order_release);
  release_lock(numa_lock);
}

// Must not run while a thread holds one of these three locks; numa_lock is not touched.
void reset_spin_locks() {
  release_lock(output_lock);
  release_lock(smp_lock);
  release_lock(root_lock);
}
