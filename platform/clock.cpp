#include "platform/clock.h"

#include <ctime>

uint32_t wall_clock_milliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

uint32_t thread_cpu_centiseconds() {
  timespec used;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0;
  return uint32_t(uint64_t(used.tv_sec) * 100 + uint64_t(used.tv_nsec) / 10000000);
}
