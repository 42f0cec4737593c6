// Whole-program runs: scripts on standard input, an `input` file, and a
// pseudo-terminal standing in for a person at the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// Runs the engine binary in a temporary directory and judges it by its exit status and by text
// found in, or absent from, its output. The scripted tests go through run_program. The console
// test uses run_at_terminal, which forks a child with a pseudo-terminal as its standard streams,
// types into the other end and collects what comes back. Shell lines print $((6*7)), so 42 appears
// only if a shell really ran them; an echoed or quoted line still shows the formula.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failed ASSERT_NE returns from this helper only, so the calling test goes on and fails later
// for want of the file.
void write_text_file(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

TEST(CommandProgram, ScriptOfCommandsGivesItsAnswers) {
  std::string directory = make_temporary_directory();
  // `st 10` follows a semicolon, which separates words and not commands, so no search time may be
  // set. `sd 8` stands after `quit` and must never run.
  ProgramRun run = run_program(directory, "", "# a comment\nhelp zzz\nsd 7; st 10\nnoise=5000\n\nhelp\nquit\nsd 8\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.output, "no help available for that command\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "search depth set to 7.\n")) << run.output;
  EXPECT_FALSE(contains(run.output, "search time set")) << run.output;
  EXPECT_TRUE(contains(run.output, "noise level set to 5000.\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "\nxboard.....................")) << run.output;
  EXPECT_FALSE(contains(run.output, "more...")) << run.output;
  EXPECT_FALSE(contains(run.output, "search depth set to 8.")) << run.output;
}

TEST(CommandProgram, ShellLinesFromAPipeOrAFileAreRefused) {
  std::string directory = make_temporary_directory();
  write_text_file(directory + "/lines.txt", "!echo from-file-$((6*7))\n");
  ProgramRun run = run_program(directory, "", "!echo from-pipe-$((6*7))\ninput lines.txt\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(contains(run.output, "from-pipe-42")) << run.output;
  EXPECT_FALSE(contains(run.output, "from-file-42")) << run.output;
  // The refusal must appear twice, once for the piped line and once for the file's line; searching
  // from first + 1 keeps the same match from counting again.
  size_t first = run.output.find("only when typed at the console");
  ASSERT_NE(first, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("only when typed at the console", first + 1), std::string::npos) << run.output;
}

TEST(CommandProgram, ExitEndsAnInputFileEarly) {
  std::string directory = make_temporary_directory();
  write_text_file(directory + "/part.txt", "sd 3\nexit\nsd 4\n");
  // The lines sent after `input` wait until the file is done.
  ProgramRun run = run_program(directory, "", "input part.txt\nsd 5\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  size_t from_file = run.output.find("search depth set to 3.");
  size_t after = run.output.find("search depth set to 5.");
  EXPECT_NE(from_file, std::string::npos) << run.output;
  EXPECT_NE(after, std::string::npos) << run.output;
  EXPECT_LT(from_file, after) << run.output;
  EXPECT_FALSE(contains(run.output, "search depth set to 4.")) << run.output;
}

// Runs the engine with a pseudo-terminal as its standard input and output.
std::string run_at_terminal(const std::string& directory, const std::string& typed) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "(no pseudo-terminal)";
  // ptsname returns a static buffer, so the name is copied at once.
  std::string slave_name = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal, so the terminal opened next can take that place.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    // _exit skips the exit handlers and buffered output that fork copied from the test process.
    if (slave < 0) _exit(127);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // If open already returned 0, 1 or 2, closing it would take away a standard stream.
    if (slave > 2) close(slave);
    close(master);
    if (chdir(directory.c_str()) != 0) _exit(127);
    execl(PELKAR_BINARY, PELKAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (write(master, typed.data(), typed.size()) != ssize_t(typed.size())) return "(write failed)";
  std::string output;
  char buffer[4096];
  // Only polls that bring no data count, so the limit is 200 waits of 50 ms, about 10 seconds of
  // silence in total.
  for (int waited = 0; waited < 200;) {
    pollfd entry{master, POLLIN, 0};
    int ready = poll(&entry, 1, 50);
    if (ready > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      // On Linux this read fails with EIO, rather than returning 0, once the other side is closed,
      // so both count as the end.
      if (n <= 0) break;  // the child has closed the terminal
      output.append(buffer, size_t(n));
    } else {
      int status;
      if (waitpid(child, &status, WNOHANG) == child) {
        // The child is already reaped; -1 keeps the code below from signalling a process number
        // that may be in use again.
        child = -1;
        break;
      }
      waited++;
    }
  }
  // Reached when the terminal closed first or the time ran out; the second wait leaves no zombie
  // behind.
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(master);
  return output;
}

TEST(CommandProgram, ShellLineRunsWhenTypedAtTheConsole) {
  std::string directory = make_temporary_directory();
  std::string output = run_at_terminal(directory, "!echo typed-$((6*7))\nquit\n");
  if (output == "(no pseudo-terminal)") GTEST_SKIP() << "no pseudo-terminal on this system";
  // The terminal echoes the typed text; only the shell prints the product.
  EXPECT_TRUE(contains(output, "typed-42")) << output;
  EXPECT_FALSE(contains(output, "only when typed at the console")) << output;
}

}  // namespace
