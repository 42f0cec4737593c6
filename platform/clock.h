// Clock readings in centiseconds.
#pragma once

#include <cstdint>

// Kind 0: the calling thread's processor time (0 when it cannot be read);
// any other kind: a monotonic wall clock.
uint32_t clock_centiseconds(int kind);
