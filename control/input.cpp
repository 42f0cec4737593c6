#include "control/input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/output.h"
#include "control/commands.h"
#include "control/state.h"

PendingInput pending_input;

namespace {

bool pending_has_line() { return std::memchr(pending_input.text, '\n', pending_input.length) != nullptr; }

void take_line(char* buffer) {
  auto* end = static_cast<char*>(std::memchr(pending_input.text, '\n', pending_input.length));
  size_t length = size_t(end - pending_input.text);
  size_t kept = length < INPUT_LINE_SIZE - 1 ? length : INPUT_LINE_SIZE - 1;
  std::memcpy(buffer, pending_input.text, kept);
  buffer[kept] = 0;
  if (char* cr = std::strchr(buffer, '\r')) *cr = ' ';
  pending_input.length -= length + 1;
  std::memmove(pending_input.text, end + 1, pending_input.length);
  pending_input.text[pending_input.length] = 0;
}

}  // namespace

int read_raw_input() {
  FILE* stream = interface_state.command_input ? interface_state.command_input : stdin;
  size_t room = PENDING_INPUT_SIZE - 1 - pending_input.length;
  if (room == 0) {
    // A line longer than the pending text can hold: keep its start and drop the rest.
    pending_input.text[pending_input.length - 1] = '\n';
    return 1;
  }
  ssize_t n;
  do n = read(fileno(stream), pending_input.text + pending_input.length, room < RAW_READ_SIZE ? room : RAW_READ_SIZE);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    pending_input.length += size_t(n);
    pending_input.text[pending_input.length] = 0;
    return 1;
  }
  if (n == 0) {
    if (stream != stdin) {
      std::fclose(stream);
      interface_state.command_input = stdin;
      // A file's last line without a line end is still a line of that file.
      if (pending_input.length && !pending_has_line()) {
        pending_input.text[pending_input.length++] = '\n';
        pending_input.text[pending_input.length] = 0;
      }
    }
    return 0;
  }
  write_output_masked(DISPLAY_ALWAYS, "ERROR!  input I/O stream is unreadable, exiting.\n");
  std::exit(1);
}

int read_input_line(int wait, char* buffer) {
  buffer[0] = 0;
  if (pending_has_line()) {
    take_line(buffer);
    return 1;
  }
  if (!wait) return 0;
  while (!pending_has_line()) {
    if (read_raw_input() == 0 && !pending_has_line()) return -1;
  }
  take_line(buffer);
  return 1;
}

void clear_input_buffer() {
  pending_input.length = 0;
  pending_input.text[0] = 0;
}
