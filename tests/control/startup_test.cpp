#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temporary_files.h"
#include "test_support.h"

namespace {

// Compared as a whole, blank lines included, in the output and in the transcript.
const char* const BANNER = "\nPelkar v19.7 QV (1 cpus)\n\n";

// True for directories as well as files, since only the success of `stat` counts.
bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the text is on disk before the program under test starts.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Builds names as the program does, with the number padded to three digits: `log` and 4 give
// "/log.004" behind the directory.
std::string numbered(const std::string& dir, const char* kind, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/%s.%03d", kind, n);
  return dir + name;
}

// A missing opening book is reported but does not stop the start or change the exit status.
TEST(StartUp, FreshDirectoryPrintsTheBannerAndOpensGameOne) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(BANNER), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("unable to open book file [./book.bin].\nbook is disabled\n"), std::string::npos);
  EXPECT_TRUE(exists(dir + "/log.001"));
  EXPECT_TRUE(exists(dir + "/game.001"));
  EXPECT_FALSE(exists(dir + "/log.002"));
  // The transcript holds the banner and the lines read.
  std::string log = read_file(dir + "/log.001");
  EXPECT_NE(log.find(BANNER), std::string::npos);
  EXPECT_NE(log.find("quit\n"), std::string::npos);
}

TEST(StartUp, ABookThatIsADirectoryIsSaidToBeOne) {
  std::string dir = make_temporary_directory();
  ASSERT_EQ(mkdir((dir + "/book.bin").c_str(), 0700), 0);
  ProgramRun run = run_program(dir, "", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("ERROR.  [./book.bin] is a directory, not a book file.\nbook is disabled\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("not made by version"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("for \"write\""), std::string::npos) << run.output;
}

// With empty input the very first read meets the end of the file, which must finish the program
// normally instead of waiting or looping.
TEST(StartUp, EndOfInputEndsLikeEnd) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(BANNER), std::string::npos);
}

TEST(StartUp, TakesTheFirstFreeNumberAndLeavesEarlierGamesAlone) {
  std::string dir = make_temporary_directory();
  // Only log files are laid out here, yet game.005 is expected as well: the game file takes its
  // number from the free log number.
  for (int n = 1; n <= 4; n++) write_text(numbered(dir, "log", n), "game " + std::to_string(n) + "\n");
  run_program(dir, "", "new\nnew\nquit\n");
  EXPECT_TRUE(exists(dir + "/log.005"));
  EXPECT_TRUE(exists(dir + "/game.005"));
  EXPECT_FALSE(exists(dir + "/log.006"));  // new games without moves keep the number
  for (int n = 1; n <= 4; n++) EXPECT_EQ(read_file(numbered(dir, "log", n)), "game " + std::to_string(n) + "\n");
}

// The `c` argument goes back to the highest used number, here 4, instead of taking number 5.
TEST(StartUp, ContinueReopensTheLastGameAndKeepsItsText) {
  std::string dir = make_temporary_directory();
  for (int n = 1; n <= 4; n++) write_text(numbered(dir, "log", n), "old text\n");
  // The game file may be empty but has to exist, because a log without its game file does not
  // count as something to continue.
  write_text(dir + "/game.004", "");
  ProgramRun run = run_program(dir, "c", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.find("nothing to continue"), std::string::npos) << run.output;
  EXPECT_FALSE(exists(dir + "/log.005"));
  std::string log = read_file(dir + "/log.004");
  EXPECT_EQ(log.rfind("old text\n", 0), 0u) << log;  // the earlier run's text is still first
  EXPECT_NE(log.find("quit"), std::string::npos);
}

// When continuing fails, the run falls back to a fresh number. With nothing there that is 1; with
// a lone log.001 it is 2, because reusing 1 would wipe the text in it.
TEST(StartUp, ContinueWithNothingToContinueNeverTruncates) {
  struct {
    bool log_one;
    const char* fresh;
  } cases[] = {{false, "/log.001"}, {true, "/log.002"}};
  for (auto& c : cases) {
    // Each case needs its own directory, or the log of the first would change which number is free
    // in the second.
    std::string dir = make_temporary_directory();
    if (c.log_one) write_text(dir + "/log.001", "keep me\n");  // but no game.001 to continue
    ProgramRun run = run_program(dir, "c", "quit\n");
    EXPECT_NE(run.output.find("\nsorry.  nothing to continue.\n\n"), std::string::npos) << run.output;
    EXPECT_TRUE(exists(dir + c.fresh)) << c.fresh;
    if (c.log_one) {
      EXPECT_EQ(read_file(dir + "/log.001"), "keep me\n");
    }
  }
}

// The game file holds no start position: a game begun from a set-up is not
// continued as a game from the standard start, and its files stay as they
// are; a game from the standard start comes back whole.
TEST(StartUp, ContinueOnlyAGameThatReplaysFromTheStandardStart) {
  struct {
    const char* game;
    const char* history;  // empty when the game cannot be continued
    const char* saved;
  } cases[] = {
      {"setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\ne5\nd4\nNc6\ndxe5\n", "", ""},
      {"setboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ne4\nKd7\n", "", ""},
      {"e4\ne5\nNf3\n", "  1  e4          e5        \n  2  Nf3", "1. e4 e5 2. Nf3 *"},
  };
  for (const auto& c : cases) {
    std::string dir = make_temporary_directory();
    run_program(dir, "", std::string("xboard\nnew\nforce\n") + c.game + "quit\n");
    const std::string game = read_file(dir + "/game.001"), log = read_file(dir + "/log.001");
    ProgramRun run = run_program(dir, "c", "history\nsavegame\nquit\n");
    EXPECT_EQ(run.exit_status, 0) << c.game;
    EXPECT_EQ(read_file(dir + "/game.001"), game) << c.game;
    if (c.history[0]) {
      EXPECT_NE(run.output.find(c.history), std::string::npos) << c.game << run.output;
      EXPECT_NE(run.output.find(c.saved), std::string::npos) << c.game << run.output;
      EXPECT_FALSE(exists(dir + "/log.002")) << c.game;
    } else {
      EXPECT_NE(run.output.find("\nsorry.  ./game.001 cannot be continued: it does not replay from the standard start "
                                "position.\n\n"),
                std::string::npos)
          << c.game << run.output;
      EXPECT_EQ(read_file(dir + "/log.001"), log) << c.game;
      EXPECT_NE(run.output.find("    white       black\nWhite(1): "), std::string::npos) << c.game << run.output;
      EXPECT_TRUE(exists(dir + "/game.002")) << c.game;
    }
    if (!::testing::Test::HasFailure()) remove_private_directory(dir);
  }
}

// 299 is the highest number. With all of them taken the program must still start and must not fall
// back on overwriting the last pair, so both files of number 299 are compared afterwards.
TEST(StartUp, AllNumbersTakenRunsWithoutATranscript) {
  std::string dir = make_temporary_directory();
  for (int n = 1; n <= 299; n++) write_text(numbered(dir, "log", n), "x");
  write_text(dir + "/game.299", "moves");
  ProgramRun run = run_program(dir, "", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("are all in use"), std::string::npos) << run.output;
  EXPECT_EQ(read_file(dir + "/log.299"), "x");
  EXPECT_EQ(read_file(dir + "/game.299"), "moves");
}

// The error text names the source of the bad word, which tells the command line and the rc file
// apart.
TEST(StartUp, UnknownWordsAreReportedAndTheStartGoesOn) {
  std::string dir = make_temporary_directory();
  write_text(dir + "/pelkar.rc", "# a comment\nfrobnicate\nlastword");  // no line end on the last line
  ProgramRun run = run_program(dir, "wibble", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("ERROR \"wibble\" is unknown command-line option\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ERROR \"frobnicate\" is unknown rc-file option\n"), std::string::npos);
  // The unterminated last line is a line of the file, not glued to "quit".
  EXPECT_NE(run.output.find("ERROR \"lastword\" is unknown rc-file option\n"), std::string::npos);
  // `find` gives the first match, so this shows that rc-file lines are handled before the banner
  // is printed.
  EXPECT_LT(run.output.find("rc-file option"), run.output.find(BANNER));
}

TEST(StartUp, TimeControlPairAndPathWordsOnTheCommandLine) {
  std::string dir = make_temporary_directory();
  // The directory is made beforehand, as the test relies on the log being opened inside it.
  mkdir((dir + "/logs").c_str(), 0755);
  // The two bare numbers belong together as one time control, so neither may be reported as an
  // unknown option.
  ProgramRun run = run_program(dir, "40 5 logpath=" + dir + "/logs", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.find("unknown command-line option"), std::string::npos) << run.output;
  // The path word ran before the log files were opened.
  EXPECT_TRUE(exists(dir + "/logs/log.001"));
  EXPECT_FALSE(exists(dir + "/log.001"));
}

// The feature line must be the first thing written, ahead of the banner, so the output has to
// begin with it. The environment variable has to give the same result as the word.
TEST(StartUp, XboardAsFirstWordAnnouncesFeaturesFirst) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "xboard", "quit\n");
  EXPECT_EQ(run.output.rfind("feature done=0\n", 0), 0u) << run.output;
  ProgramRun by_environment = run_program(dir, "", "quit\n", "PELKAR_XBOARD=1");
  EXPECT_EQ(by_environment.output.rfind("feature done=0\n", 0), 0u) << by_environment.output;
}

// A directory from the environment is used if it fits. One of 200 characters is refused by name,
// and the program carries on with the default, which the book message reveals.
TEST(StartUp, DirectoriesComeFromTheEnvironmentWithinBounds) {
  std::string dir = make_temporary_directory();
  mkdir((dir + "/l").c_str(), 0755);
  ProgramRun run = run_program(dir, "", "quit\n", "PELKAR_LOG_PATH=" + dir + "/l");
  EXPECT_TRUE(exists(dir + "/l/log.001"));
  std::string long_path(200, 'x');
  ProgramRun refused = run_program(dir, "", "quit\n", "PELKAR_BOOK_PATH=" + long_path);
  EXPECT_EQ(refused.exit_status, 0);
  EXPECT_NE(refused.output.find("PELKAR_BOOK_PATH is too long"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("[./book.bin]"), std::string::npos);  // the default stays
}

// Waits up to a minute for `done`; false when it never came.
template <typename Condition>
bool wait_for(Condition done) {
  for (int i = 0; i < 600; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Where a descriptor of a running process leads ("" when it is closed).
std::string descriptor_target(pid_t pid, int descriptor) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%d", int(pid), descriptor);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : "";
}

// A process started with one of its standard descriptors closed: whatever file it
// opens first would otherwise take that number, and its reads or writes of the
// console would reach that file.
TEST(StartUp, AClosedStandardDescriptorNeverBecomesADataFile) {
  struct {
    int closed;
    bool book;  // without one the first file opened is book.lrn, opened for writing only
  } cases[] = {{0, true}, {0, false}, {1, true}, {2, true}};
  for (const auto& c : cases) {
    const int closed = c.closed;
    SCOPED_TRACE("descriptor " + std::to_string(closed) + (c.book ? " closed" : " closed, no book"));
    std::string dir = make_temporary_directory();
    write_text(dir + "/g.pgn", "[Event \"a\"]\n[Site \"b\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n");
    run_program(dir, "", "book create g.pgn 20\nsd 2\ne4\nquit\n");
    if (!c.book) std::remove((dir + "/book.bin").c_str());
    const char* kept[] = {"/book.bin", "/position.bin", "/game.001", "/log.001"};
    std::string before[4];
    for (int i = 0; i < 4; i++) {
      before[i] = read_file(dir + kept[i]);
      ASSERT_TRUE(!before[i].empty() || (i == 0 && !c.book)) << kept[i];
    }

    int script[2];
    ASSERT_EQ(pipe(script), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int out = open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(script[0], 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(dir.c_str()) != 0)
        _exit(127);
      close(out);
      close(script[0]);
      close(script[1]);
      close(closed);
      execl(PELKAR_BINARY, PELKAR_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(script[0]);
    if (closed != 0) {
      // Every start-up file is open once the banner is in the new transcript.
      EXPECT_TRUE(wait_for([&] { return read_file(dir + "/log.002").find("Pelkar v") != std::string::npos; }));
      EXPECT_EQ(descriptor_target(child, closed), "/dev/null");
    }
    const std::string commands = "learn 0\nsd 2\nd4\ngo\nquit\n";
    // With descriptor 0 closed the engine reads none of this: the write may meet no reader.
    auto previous_action = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_TRUE(write(script[1], commands.data(), commands.size()) > 0 || closed == 0);
    std::signal(SIGPIPE, previous_action);
    close(script[1]);
    int status = -1;
    if (!wait_for([&] { return waitpid(child, &status, WNOHANG) == child; })) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int i = 0; i < 4; i++) EXPECT_TRUE(read_file(dir + kept[i]) == before[i]) << kept[i] << " changed";
    // Nothing read from a data file as if typed.
    std::string output = read_file(dir + "/out.txt");
    EXPECT_EQ(output.find("Illegal move"), std::string::npos) << output.substr(0, 2000);
    EXPECT_EQ(output.find("unrecognized"), std::string::npos) << output.substr(0, 2000);
  }
}

// What stands under a start-up file's name but is no file (a named pipe would
// hold the start until something writes to it, a directory read as commands
// ends the engine) is said and left alone; /dev/null stays a way to keep
// nothing.
TEST(StartUp, StartUpNamesThatAreNoFilesAreSaidAndLeftAlone) {
  enum Kind { PIPE, DIRECTORY, NULL_DEVICE };
  struct {
    Kind kind;
    const char* name;
    const char* script;
    std::vector<std::string> said;
    std::vector<std::string> not_said;
  } cases[] = {
      {PIPE, "pelkar.rc", "quit\n", {"ERROR.  [./pelkar.rc] is a named pipe, not a start-up file.\n"}, {}},
      {DIRECTORY, "pelkar.rc", "quit\n", {"ERROR.  [./pelkar.rc] is a directory, not a start-up file.\n"}, {}},
      {PIPE,
       "book.lrn",
       "quit\n",
       {"ERROR.  [./book.lrn] is a named pipe, not a learning file.\n",
        "unable to open book learning file [./book.lrn].\nlearning disabled.\n"},
       {}},
      {PIPE, "position.lrn", "quit\n", {"ERROR.  [./position.lrn] is a named pipe, not a learning file.\n"}, {}},
      {PIPE, "position.bin", "quit\n", {"ERROR.  [./position.bin] is a named pipe, not a learning file.\n"}, {}},
      {PIPE,
       "books.bin",
       "quit\n",
       {"ERROR.  [./books.bin] is a named pipe, not a book file.\n", "unable to open book file [./books.bin].\n"},
       {}},
      {PIPE, "book.bin", "quit\n", {"ERROR.  [./book.bin] is a named pipe, not a book file.\nbook is disabled\n"}, {}},
      {PIPE, "bookc.bin", "quit\n", {"ERROR.  [./bookc.bin] is a named pipe, not a book file.\n"}, {}},
      // A name in use: the game takes the next number.
      {PIPE, "log.001", "quit\n", {}, {"ERROR"}},
      {PIPE, "game.001", "quit\n", {"ERROR.  [./game.001] is a named pipe, not a game file.\n"}, {}},
      {DIRECTORY,
       "d",
       "input d\nsd 4\nquit\n",
       {"ERROR.  [d] is a directory, not a file of commands.\n", "search depth set to 4.\n"},
       {"does not exist"}},
      {NULL_DEVICE, "book.lrn", "quit\n", {}, {"ERROR", "unable to open book learning file"}},
      {NULL_DEVICE, "pelkar.rc", "input /dev/null\nquit\n", {}, {"ERROR", "does not exist"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = make_temporary_directory();
    const std::string path = dir + "/" + c.name;
    const int made = c.kind == PIPE        ? mkfifo(path.c_str(), 0600)
                     : c.kind == DIRECTORY ? mkdir(path.c_str(), 0700)
                                           : symlink("/dev/null", path.c_str());
    ASSERT_EQ(made, 0);
    // `timeout` turns a start that waits on the pipe into a failure here.
    ProgramRun run = run_program(dir, "", c.script, "timeout 30");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find(BANNER), std::string::npos) << run.output;
    for (const std::string& text : c.said) EXPECT_NE(run.output.find(text), std::string::npos) << text << run.output;
    for (const std::string& text : c.not_said)
      EXPECT_EQ(run.output.find(text), std::string::npos) << text << run.output;
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(c.kind == PIPE        ? S_ISFIFO(info.st_mode)
                : c.kind == DIRECTORY ? S_ISDIR(info.st_mode)
                                      : S_ISLNK(info.st_mode));
    // The game has its record all the same.
    EXPECT_TRUE(exists(dir + (std::string(c.name) == "log.001" ? "/log.002" : "/log.001")));
  }
}

}  // namespace
