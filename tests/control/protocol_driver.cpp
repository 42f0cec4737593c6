/*
 * Runs the engine as a child process whose standard input and output are two pipes held by the
 * driver. Output is collected in a buffer and handed out line by line, and the waiting calls work
 * against a deadline on a clock that cannot be set back. Ending goes through finish, which closes
 * the input and collects the exit status; the destructor kills a child that is still running.
 */
#include "protocol_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>

long long monotonic_milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ProtocolDriver::ProtocolDriver(const std::string& directory, const std::string& arguments) {
  // A closed pipe must show up as an error here, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  std::vector<std::string> words;
  std::istringstream split(arguments);
  for (std::string w; split >> w;) words.push_back(w);
  child_ = fork();
  if (child_ == 0) {
    // The engine starts with the signal dispositions an interface would give it.
    std::signal(SIGPIPE, SIG_DFL);
    // An ignored signal stays ignored across execv, so the default must be restored here or the
    // engine would inherit the driver's SIGPIPE setting.
    std::signal(SIGINT, SIG_DFL);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    // The child must not keep the write end of its own input, or it would never see end of file
    // when the driver closes its side.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    // Leaves with _exit so that the forked copy of the test program runs none of its exit
    // handlers.
    if (chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PELKAR_BINARY));
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    execv(PELKAR_BINARY, argv.data());
    _exit(127);
  }
  // The parent drops the child's ends; holding out[1] open would hide the end of the engine's
  // output.
  close(in[0]);
  close(out[1]);
  to_engine_ = in[1];
  from_engine_ = out[0];
}

ProtocolDriver::~ProtocolDriver() {
  if (to_engine_ >= 0) close(to_engine_);
  if (child_ > 0) {
    int status;
    // Zero means that the child is still running. The second wait reaps it after the kill, so no
    // zombie remains.
    if (waitpid(child_, &status, WNOHANG) == 0) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
    }
  }
  if (from_engine_ >= 0) close(from_engine_);
}


void ProtocolDriver::send(const std::string& line) {
  std::string text = line + "\n";
  ssize_t written = write(to_engine_, text.data(), text.size());
  (void)written;
}

// Looks in the buffer before the clock, so a complete line already received is returned even with
// no time left. A partial line stays buffered for the next call.
bool ProtocolDriver::read_line(std::string* line, int milliseconds) {
  long long deadline = monotonic_milliseconds() + milliseconds;
  for (;;) {
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      *line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    long long left = deadline - monotonic_milliseconds();
    if (left <= 0) return false;
    pollfd p{from_engine_, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(from_engine_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
  }
}

std::string ProtocolDriver::wait_for(const std::string& prefix, int milliseconds, std::vector<std::string>* skipped) {
  long long deadline = monotonic_milliseconds() + milliseconds;
  std::string line;
  for (;;) {
    // The time left is worked out anew for each line, so a stream of other lines cannot extend the
    // wait.
    long long left = deadline - monotonic_milliseconds();
    if (left <= 0 || !read_line(&line, int(left))) return "";
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
    if (skipped) skipped->push_back(line);
  }
}

std::vector<std::string> ProtocolDriver::read_for(int milliseconds) {
  std::vector<std::string> lines;
  long long deadline = monotonic_milliseconds() + milliseconds;
  std::string line;
  for (long long left; (left = deadline - monotonic_milliseconds()) > 0 && read_line(&line, int(left));)
    lines.push_back(line);
  return lines;
}

int ProtocolDriver::finish(int milliseconds) {
  close(to_engine_);
  to_engine_ = -1;
  long long deadline = monotonic_milliseconds() + milliseconds;
  int status;
  while (monotonic_milliseconds() < deadline) {
    pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      // Marks the child as reaped, so the destructor neither waits for it nor signals its number
      // again.
      child_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Keeps emptying the pipe, since an engine blocked on a full pipe could not reach its exit.
    // The lines read here are dropped.
    if (from_engine_ >= 0) read_for(20);
    else usleep(20000);
  }
  return -1;
}

void ProtocolDriver::send_signal(int number) {
  // The guard matters because kill with -1 would signal every process the user may signal.
  if (child_ > 0) kill(child_, number);
}

void ProtocolDriver::stop_reading() {
  if (from_engine_ >= 0) close(from_engine_);
  from_engine_ = -1;
}
