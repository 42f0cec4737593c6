#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool fill_closed_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: those below it are open by now.
    int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != descriptor) {
      const bool moved = dup2(opened, descriptor) == descriptor;
      close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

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
