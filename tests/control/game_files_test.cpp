#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/temporary_files.h"
#include "test_support.h"

// Whole-program runs on the game record, the transcript and game files, and
// the files that commands read or write.
namespace {

// Lines an interface sends to set up a game without the engine moving.
const char* const FORCED_START = "xboard\nnew\nforce\n";

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// The move text `savegame` writes to standard output: the line after its empty line.
std::string saved_moves(const std::string& output) {
  size_t tags_end = output.find("\n\n", output.find("[Result "));
  if (tags_end == std::string::npos) return "";
  size_t start = tags_end + 2;
  return output.substr(start, output.find('\n', start) - start);
}

// A run of the engine under a file size limit of `bytes`.
ProgramRun run_with_file_size_limit(rlim_t bytes, const std::string& dir, const std::string& script) {
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limited);
  ProgramRun run = run_program(dir, "", script);
  setrlimit(RLIMIT_FSIZE, &saved);
  return run;
}

// A run of the engine that may write no byte to any file: the limit is set in
// the shell that starts it, after the script has been written.
ProgramRun run_without_room_for_files(const std::string& dir, const std::string& script) {
  return run_program(dir, "", script, "sh -c 'ulimit -f 0 && exec \"$0\" \"$@\"'");
}

std::vector<std::string> file_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GameFiles, AFileSizeLimitIsAWriteFailureLikeAnyOther) {
  std::string dir = make_temporary_directory();
  std::string pgn;
  for (int i = 0; i < 20; i++) pgn += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n1. d4 d5 2. c4 e6 *\n";
  std::ofstream(dir + "/games.pgn", std::ios::binary) << pgn;
  ASSERT_EQ(run_program(dir, "", "book create games.pgn 20\nquit\n").exit_status, 0);
  const std::string old_book = read_file(dir + "/book.bin");
  ASSERT_GT(old_book.size(), 131072u);
  for (const std::string& name : file_names(dir))
    if (name.compare(0, 4, "log.") == 0 || name.compare(0, 5, "game.") == 0) std::remove((dir + "/" + name).c_str());
  const std::vector<std::string> before = file_names(dir);

  // The new book cannot be written, and the transcript stops growing during the game.
  std::string script = "book create games.pgn 20\nsd 3\n";
  for (int i = 0; i < 40; i++) script += "go\n";
  ProgramRun run = run_with_file_size_limit(8192, dir, script + "savegame g.pgn\nquit\n");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(
      run.output.find("ERROR!  write failed, disk probably full.\nERROR.  no book was built; book.bin is unchanged."),
      std::string::npos)
      << run.output;
  EXPECT_EQ(read_file(dir + "/book.bin"), old_book);
  EXPECT_NE(run.output.find("ERROR.  unable to write the transcript ./log.001 (File too large)"), std::string::npos)
      << run.output;
  // The game went on past the limit and was saved whole.
  EXPECT_NE(read_file(dir + "/g.pgn").find(" 10. "), std::string::npos) << run.output;
  std::vector<std::string> after = file_names(dir);
  std::vector<std::string> expected = before;
  for (const char* made : {"g.pgn", "game.001", "log.001"}) expected.push_back(made);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  if (!::testing::Test::HasFailure()) remove_private_directory(dir);
}

// With no room for the game file, the game's moves are still its own: take-backs
// replay them, history shows them and the saved game holds them.
TEST(GameFiles, TakeBacksKeepTheGameWhenItsFileCannotBeWritten) {
  struct Case {
    const char* moves;
    const char* history;
    const char* saved;  // how the saved move text begins
    const char* not_saved;
  } cases[] = {
      {"xboard\nnew\nforce\ne4\ne5\nNf3\nNc6\nremove\n", "  1  e4          e5", "1. e4 e5 *", "Nf3"},
      {"xboard\nnew\nforce\ne4\ne5\nNf3\nNc6\nundo\n", "  2  Nf3", "1. e4 e5 2. Nf3 *", "Nc6"},
      // The engine's own replies are kept as well.
      {"ponder off\nsd 2\nbook off\ne4\nNf3\nremove\n", "  1  e4  ", "1. e4 ", "2."},
  };
  for (const Case& c : cases) {
    std::string dir = make_temporary_directory();
    ProgramRun run = run_without_room_for_files(dir, std::string(c.moves) + "history\nsavegame\nquit\n");
    EXPECT_EQ(run.exit_status, 0) << c.moves << run.output;
    EXPECT_EQ(count_of(run.output, "the file is incomplete, the game's moves are kept in memory"), 1u)
        << c.moves << run.output;
    EXPECT_NE(run.output.find(c.history), std::string::npos) << c.moves << run.output;
    EXPECT_EQ(saved_moves(run.output).compare(0, std::strlen(c.saved), c.saved), 0) << c.moves << run.output;
    EXPECT_EQ(saved_moves(run.output).find(c.not_saved), std::string::npos) << c.moves << run.output;
    if (!::testing::Test::HasFailure()) remove_private_directory(dir);
  }
}

TEST(GameFiles, ANewGameStartsWithAnOpenResult) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", std::string(FORCED_START) + "e4\nresult 1-0\nnew\nsavegame\nquit\n");
  EXPECT_NE(run.output.find("[Result \"*\"]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[Result \"1-0\"]"), std::string::npos) << run.output;
}

TEST(GameFiles, AGameFileThatCannotBeCreatedLosesNoMoves) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(
      dir, "logpath=" + dir + "/missing/dir",
      std::string(FORCED_START) +
          "e4\ne5\nNf3\nundo\nhistory\nsavegame\nnew\nforce\ne4\nsavegame\nlog on\ne5\nsavegame\nlog 5\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  // Once for the games; once more for `log on`, which asks for the files by name.
  EXPECT_EQ(count_of(run.output, "unable to create the transcript and game file"), 2u) << run.output;
  EXPECT_LT(run.output.find("unable to create the transcript"), run.output.find("1. e4 *")) << run.output;
  EXPECT_NE(run.output.find("  1  e4          e5"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1. e4 e5 *"), std::string::npos) << run.output;
  // The next game keeps its record too, and so does the refused `log on`.
  EXPECT_NE(run.output.find("1. e4 *"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1. e4 e5 *", run.output.find("1. e4 *")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ERROR.  this game has no transcript."), std::string::npos) << run.output;
}

TEST(GameFiles, LogOnAndOffKeepTheMovesOfTheGame) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(
      dir, "",
      std::string(FORCED_START) + "e4\ne5\nNf3\nlog on\nundo\nsavegame\nNf3\nNc6\nlog off\nundo\nsavegame\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("1. e4 e5 *"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1. e4 e5 2. Nf3 *"), std::string::npos) << run.output;
  // The new game file holds the whole game.
  std::string record = read_file(dir + "/game.002");
  EXPECT_EQ(record.substr(0, 40), "       e4\n       e5\n      Nf3\n      Nc6\n") << record;
}

TEST(GameFiles, ResetRedoesTakenBackMovesAsFarAsTheGameReached) {
  struct Case {
    const char* moves;
    const char* reset;
    const char* saved;
    bool beyond_the_end;
  } cases[] = {
      {"e4\ne5\nNf3\nNc6\nundo\nundo\n", "reset 3\n", "1. e4 e5 2. Nf3 Nc6 *", false},
      {"e4\ne5\nNf3\nNc6\nremove\n", "reset 3\n", "1. e4 e5 2. Nf3 Nc6 *", false},
      {"e4\ne5\nNf3\nNc6\nremove\n", "reset 6\n", "1. e4 e5 2. Nf3 Nc6 *", true},
      // A move played after the take-back ends the game there: what was
      // taken back is no longer part of it.
      {"e4\ne5\nNf3\nNc6\nundo\nundo\nundo\nd5\n", "reset 3\n", "1. e4 d5 *", true},
  };
  for (const Case& c : cases) {
    std::string dir = make_temporary_directory();
    ProgramRun run = run_program(dir, "", std::string(FORCED_START) + c.moves + c.reset + "savegame\nquit\n");
    EXPECT_EQ(saved_moves(run.output), c.saved) << c.moves << c.reset << run.output;
    EXPECT_EQ(run.output.find("the game's moves end at move") != std::string::npos, c.beyond_the_end)
        << c.moves << c.reset << run.output;
  }
}

TEST(GameFiles, LogTailWritesToTheNamedPathOrSaysWhyNot) {
  std::string dir = make_temporary_directory();
  mkdir((dir + "/sub").c_str(), 0755);
  ProgramRun run = run_program(
      dir, "", "echo one\necho two\nlog 2 " + dir + "/sub/tail.txt\nlog 2 " + dir + "/missing/tail.txt\nquit\n");
  EXPECT_EQ(read_file(dir + "/sub/tail.txt"), "White(1): echo two\nWhite(1): log 2 " + dir + "/sub/tail.txt\n");
  struct stat info;
  EXPECT_NE(stat((dir + "/tmp").c_str(), &info), 0) << "the name was cut at its first \"/\"";
  EXPECT_NE(run.output.find("unable to create " + dir + "/missing/tail.txt"), std::string::npos) << run.output;
}

TEST(GameFiles, InputOfAFileAlreadyBeingReadIsRefused) {
  struct Case {
    const char* name;
    const char* text;
  } files[] = {
      {"self.txt", "echo self\ninput self.txt\nsd 3\n"},
      {"a.txt", "input b.txt\n"},
      {"b.txt", "input a.txt\n"},
      // `test` ends the file it was run from: that file is read no longer.
      {"suite.txt", "sd 1\ntest t.epd\n"},
      {"t.epd", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - bm e5;\n"},
  };
  std::string dir = make_temporary_directory();
  for (const Case& f : files) std::ofstream(dir + "/" + f.name) << f.text;
  // `timeout` ends a run that loops, so a relapse fails here instead of stalling the suite.
  ProgramRun run = run_program(
      dir, "", "input suite.txt\ninput suite.txt\ninput self.txt\ninput a.txt\ninput self.txt\nquit\n", "timeout 20");
  EXPECT_EQ(run.exit_status, 0) << run.output.substr(0, 2000);
  EXPECT_EQ(count_of(run.output, "test results summary"), 2u) << run.output.substr(0, 2000);
  EXPECT_EQ(count_of(run.output, "suite.txt is being read already"), 0u) << run.output.substr(0, 2000);
  EXPECT_EQ(count_of(run.output, "ERROR.  self.txt is being read already"), 2u) << run.output.substr(0, 2000);
  EXPECT_EQ(count_of(run.output, "ERROR.  a.txt is being read already"), 1u) << run.output.substr(0, 2000);
  // The refusal leaves the file being read: its next line still runs.
  EXPECT_EQ(count_of(run.output, "search depth set to 3"), 2u) << run.output.substr(0, 2000);
}

}  // namespace

namespace {

void write_file_in(const std::string& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir + "/" + name, std::ios::binary) << text;
}

// An import, a book build or an annotation replays other games on the main
// board; the game in progress is on the board again afterwards, its record and
// game file are as they were, and its next move follows its own. The files
// hold a game set up with Black to move, whose pass must not reach the game.
TEST(GameFiles, ImportAndBookCreateInMidGameKeepTheGame) {
  const char* const set_up_game =
      "[Site \"s\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n[SetUp \"1\"]\n\n1... Kd7 2. e4 Ke6 *\n\n";
  for (const char* command : {"import learned.txt", "book create games.pgn 20", "annotate games.pgn wb 1-2 0.3 1"}) {
    std::string dir = make_temporary_directory();
    write_file_in(dir, "learned.txt", "[White \"a\"]\n[Black \"b\"]\n[Date \"2020.01.01\"]\n d4 d5 c4 {1 4 0}\n");
    write_file_in(dir, "games.pgn",
                  std::string(set_up_game) + "[Site \"s\"]\n[Result \"1-0\"]\n\n1. d4 d5 2. c4 c6 1-0\n\n" +
                      set_up_game + "[Site \"s\"]\n[Result \"0-1\"]\n\n1. c4 e5 0-1\n\n");
    ProgramRun run = run_program(
        dir, "",
        std::string(FORCED_START) + "sd 2\ne4\ne5\nsavepos\n" + command + "\nsavepos\nhistory\nNf3\nsavegame\nquit\n");
    EXPECT_EQ(run.exit_status, 0) << command;
    const std::string fen = "setboard rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq\n";
    const size_t first = run.output.find(fen);
    ASSERT_NE(first, std::string::npos) << command << "\n" << run.output;
    EXPECT_NE(run.output.find(fen, first + 1), std::string::npos) << command << "\n" << run.output;
    EXPECT_NE(run.output.find("  1  e4          e5"), std::string::npos) << command << "\n" << run.output;
    EXPECT_EQ(run.output.find("pass"), std::string::npos) << command << "\n" << run.output;
    EXPECT_EQ(saved_moves(run.output), "1. e4 e5 2. Nf3 *") << command << "\n" << run.output;
    EXPECT_EQ(run.output.find("[FEN"), std::string::npos) << command << "\n" << run.output;
    EXPECT_EQ(read_file(dir + "/game.001"), "       e4\n       e5\n      Nf3\n") << command;
    if (std::string(command).compare(0, 8, "annotate") == 0) {
      EXPECT_NE(read_file(dir + "/games.pgn.can").find("Kd7"), std::string::npos) << run.output;
    }
    if (!::testing::Test::HasFailure()) remove_private_directory(dir);
  }
}

}  // namespace
