#include "board/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/state.h"

namespace {

// The transcript whose write failed, named once so that a full disk or a file
// size limit does not repeat the message with every line.
std::string unwritable_transcript;

void report_transcript_failure(int error) {
  if (unwritable_transcript == interface_state.transcript_name) return;
  unwritable_transcript = interface_state.transcript_name;
  if (DISPLAY_ALWAYS & options.display) {
    std::fprintf(stdout, "ERROR.  unable to write the transcript %s (%s); the game goes on without it.\n",
                 interface_state.transcript_name, std::strerror(error));
    std::fflush(stdout);
  }
}

}  // namespace

void write_output_masked(uint32_t mask, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (mask & options.display) {
    va_list copy;
    va_copy(copy, arguments);
    vfprintf(stdout, format, copy);
    va_end(copy);
  }
  fflush(stdout);
  bool fast_game = game.target_time < 100 && game.clock_engine <= 6000;
  if ((!fast_game || mask == DISPLAY_ALWAYS) && interface_state.transcript_file) {
    errno = 0;
    bool written = vfprintf(interface_state.transcript_file, format, arguments) >= 0;
    written = fflush(interface_state.transcript_file) == 0 && written;
    if (!written) report_transcript_failure(errno);
  }
  va_end(arguments);
}
