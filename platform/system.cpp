#include "platform/system.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

void* commit_pages(size_t bytes) {
  void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return nullptr;
  // The hash tables are read at random: on 2 MB pages almost no probe misses the
  // address cache. Only a hint; the memory is the same either way.
  constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;
  if (bytes >= HUGE_PAGE_BYTES) madvise(address, bytes, MADV_HUGEPAGE);
  return address;
}

void* reserve_pages(size_t bytes) {
  void* address = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return address == MAP_FAILED ? nullptr : address;
}

bool commit_reserved_pages(void* address, size_t bytes) {
  return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

void release_pages(void* address, size_t bytes) {
  if (address) munmap(address, bytes);
}

size_t page_size() { return size_t(sysconf(_SC_PAGESIZE)); }

bool get_thread_affinity(cpu_set_t& set) {
  CPU_ZERO(&set);
  return pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool set_thread_affinity(const cpu_set_t& set) { return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0; }

int current_processor() { return sched_getcpu(); }
