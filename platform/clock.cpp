#include "platform/clock.h"

#include <ctime>

uint32_t clock_centiseconds(int kind) {
  timespec now{};
  if (clock_gettime(kind == 0 ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &now) != 0) return 0;
  return uint32_t(uint64_t(now.tv_sec) * 100 + uint64_t(now.tv_nsec) / 10000000);
}
