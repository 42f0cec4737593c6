/*
 * Cuts POSIX clock readings down to 32-bit counts and formats the local date. The main thread's
 * clock id is kept in file state, so that other threads can read that clock once
 * remember_main_thread() has succeeded.
 */
#include "platform/clock.h"

#include <pthread.h>
#include <cstdio>
#include <ctime>

uint32_t wall_clock_milliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast keeps the low 32 bits: the count wraps to 0 after about 49.7 days.
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

uint32_t thread_cpu_centiseconds() {
  timespec used;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0;
  return uint32_t(uint64_t(used.tv_sec) * 100 + uint64_t(used.tv_nsec) / 10000000);
}

namespace {
clockid_t main_thread_clock;
bool main_thread_known = false;
}  // namespace

void remember_main_thread() { main_thread_known = pthread_getcpuclockid(pthread_self(), &main_thread_clock) == 0; }

uint32_t main_thread_cpu_centiseconds() {
  timespec used;
  // Without a stored clock id the caller's own CPU time stands in.
  if (!main_thread_known) return thread_cpu_centiseconds();
  if (clock_gettime(main_thread_clock, &used) != 0) return 0;
  return uint32_t(uint64_t(used.tv_sec) * 100 + uint64_t(used.tv_nsec) / 10000000);
}

void format_today_date(char* out, size_t size) {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  std::snprintf(out, size, "%4d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}
