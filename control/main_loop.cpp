#include "control/main_loop.h"

#include <cstdio>
#include <cstring>

#include "board/output.h"
#include "control/commands.h"
#include "control/input.h"
#include "control/state.h"

void run_main_loop() {
  for (;;) {
    if (read_input_line(1, input_line) < 0) std::strcpy(input_line, "end");
    if (interface_state.transcript_file) {
      std::fprintf(interface_state.transcript_file, "%s\n", input_line);
      std::fflush(interface_state.transcript_file);
    }
    char line[INPUT_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", input_line);
    if (execute_command(&main_context()) == COMMAND_NOT_RECOGNISED)
      write_output_masked(DISPLAY_ALWAYS, "Illegal move: %s (playing moves is not available yet)\n", line);
  }
}
