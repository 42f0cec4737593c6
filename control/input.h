// Line input: raw reads append to one pending text; complete lines come off its front.
#pragma once

#include <cstddef>

constexpr size_t PENDING_INPUT_SIZE = 4352;
constexpr size_t RAW_READ_SIZE = 512;

struct PendingInput {
  char text[PENDING_INPUT_SIZE];
  size_t length;
};
extern PendingInput pending_input;

int read_raw_input();
// 1 a line was copied into buffer (512 bytes); 0 no complete line yet (wait 0);
// -1 end of input (wait 1).
int read_input_line(int wait, char* buffer);
void clear_input_buffer();
