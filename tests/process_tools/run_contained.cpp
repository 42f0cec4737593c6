// run_contained <seconds> <program> [arguments]: runs a whole-program test so
// that nothing it starts outlives it. The program runs in its own session;
// this process takes in every orphan below it (a child subreaper), so when the
// program ends, its time is up or this process is told to stop, every process
// still below it is killed and reaped, zombies included. Exits with the
// program's status, or 1 (with a message) when its time ran out.
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

volatile sig_atomic_t stop_signal = 0;

void note_stop(int signal_number) { stop_signal = signal_number; }

// Kills every process whose parent is this one: the program and, as they are
// taken in, whatever it left behind. Returns how many were found.
int kill_children() {
  int found = 0;
  const pid_t self = getpid();
  DIR* processes = opendir("/proc");
  if (!processes) return 0;
  while (dirent* entry = readdir(processes)) {
    char* end;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::string path = std::string("/proc/") + entry->d_name + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;
    char text[1024] = "";
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    // The fields after the command name, which is in parentheses and may hold anything.
    const char* after = std::strrchr(text, ')');
    char state;
    long parent;
    if (!after || std::sscanf(after + 1, " %c %ld", &state, &parent) != 2 || parent != self) continue;
    found++;
    if (state != 'Z') kill(pid_t(pid), SIGKILL);
  }
  closedir(processes);
  return found;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_contained <seconds> <program> [arguments]\n");
    return 2;
  }
  const long seconds = std::strtol(argv[1], nullptr, 10);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("run_contained: prctl");
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) sigaction(s, &action, nullptr);

  const pid_t program = fork();
  if (program < 0) {
    std::perror("run_contained: fork");
    return 1;
  }
  if (program == 0) {
    setsid();
    execvp(argv[2], argv + 2);
    std::perror("run_contained: exec");
    _exit(127);
  }
  alarm(unsigned(seconds > 0 ? seconds : 1));

  int status = 0;
  bool program_ended = false;
  while (!program_ended) {
    pid_t ended = waitpid(program, &status, 0);
    if (ended == program) program_ended = true;
    else if (stop_signal || (ended < 0 && errno != EINTR)) break;
  }
  if (!program_ended) {
    if (stop_signal == SIGALRM)
      std::printf("FAIL: %s still running after %ld seconds; everything it started is ended\n", argv[2], seconds);
    else std::printf("run_contained: stopped by signal %d; everything the test started is ended\n", int(stop_signal));
    std::fflush(stdout);
  }
  // The whole session at once, then whatever had left it, until none is left.
  kill(-program, SIGKILL);
  for (;;) {
    kill_children();
    pid_t reaped = waitpid(-1, nullptr, 0);
    if (reaped < 0 && errno == ECHILD) break;
  }
  if (!program_ended) return 1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::printf("FAIL: %s ended by signal %d\n", argv[2], WTERMSIG(status));
  return 1;
}
