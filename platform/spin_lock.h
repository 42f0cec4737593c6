// A lock word taken by atomic exchange in a busy loop; threads never sleep on it.
#pragma once

#include <atomic>
#include <cstdint>

struct SpinLock {
  std::atomic<uint32_t> word{0};
};

inline void acquire_lock(SpinLock& lock) {
  for (;;) {
    if (lock.word.exchange(1, std::memory_order_acquire) == 0) return;
    while (lock.word.load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
  }
}

inline void release_lock(SpinLock& lock) { lock.word.store(0, std::memory_order_release); }
