#include "platform/console.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool stream_is_terminal(int descriptor) { return isatty(descriptor) == 1; }

bool input_waiting(int descriptor) {
  pollfd entry{descriptor, POLLIN, 0};
  int ready;
  do ready = poll(&entry, 1, 0);
  while (ready < 0 && errno == EINTR);
  // A failed poll counts as input so that the read reports the fault.
  if (ready < 0) return true;
  return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

int run_shell_command(const char* command) {
  std::fflush(stdout);
  return std::system(command);
}
