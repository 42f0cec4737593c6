/*
 * Sends one formatted message to stdout if its category is shown, then perhaps to the transcript.
 */
#include "board/output.h"

#include <cstdarg>
#include <cstdio>

#include "core/state.h"

void write_output_masked(uint32_t mask, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (mask & options.display) {
    va_list copy;
    // vfprintf uses up its argument list, so stdout gets a copy and the original stays for the
    // transcript.
    va_copy(copy, arguments);
    vfprintf(stdout, format, copy);
    va_end(copy);
  }
  fflush(stdout);
  bool fast_game = game.target_time < 100 && game.clock_engine <= 6000;
  if ((!fast_game || mask == DISPLAY_ALWAYS) && interface_state.transcript_file) {
    vfprintf(interface_state.transcript_file, format, arguments);
    fflush(interface_state.transcript_file);
  }
  va_end(arguments);
}
