#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <string>

#include "platform/temporary_files.h"
#include "test_support.h"

namespace {

const char* const BANNER = "\nPelkar v19.7 QV (1 cpus)\n\n";

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string numbered(const std::string& dir, const char* kind, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/%s.%03d", kind, n);
  return dir + name;
}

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

TEST(StartUp, EndOfInputEndsLikeEnd) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(BANNER), std::string::npos);
}

TEST(StartUp, TakesTheFirstFreeNumberAndLeavesEarlierGamesAlone) {
  std::string dir = make_temporary_directory();
  for (int n = 1; n <= 4; n++) write_text(numbered(dir, "log", n), "game " + std::to_string(n) + "\n");
  run_program(dir, "", "new\nnew\nquit\n");
  EXPECT_TRUE(exists(dir + "/log.005"));
  EXPECT_TRUE(exists(dir + "/game.005"));
  EXPECT_FALSE(exists(dir + "/log.006"));  // new games without moves keep the number
  for (int n = 1; n <= 4; n++) EXPECT_EQ(read_file(numbered(dir, "log", n)), "game " + std::to_string(n) + "\n");
}

TEST(StartUp, ContinueReopensTheLastGameAndKeepsItsText) {
  std::string dir = make_temporary_directory();
  for (int n = 1; n <= 4; n++) write_text(numbered(dir, "log", n), "old text\n");
  write_text(dir + "/game.004", "");
  ProgramRun run = run_program(dir, "c", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.find("nothing to continue"), std::string::npos) << run.output;
  EXPECT_FALSE(exists(dir + "/log.005"));
  std::string log = read_file(dir + "/log.004");
  EXPECT_EQ(log.rfind("old text\n", 0), 0u) << log;  // the earlier run's text is still first
  EXPECT_NE(log.find("quit"), std::string::npos);
}

TEST(StartUp, ContinueWithNothingToContinueNeverTruncates) {
  struct {
    bool log_one;
    const char* fresh;
  } cases[] = {{false, "/log.001"}, {true, "/log.002"}};
  for (auto& c : cases) {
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

TEST(StartUp, UnknownWordsAreReportedAndTheStartGoesOn) {
  std::string dir = make_temporary_directory();
  write_text(dir + "/pelkar.rc", "# a comment\nfrobnicate\nlastword");  // no line end on the last line
  ProgramRun run = run_program(dir, "wibble", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("ERROR \"wibble\" is unknown command-line option\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ERROR \"frobnicate\" is unknown rc-file option\n"), std::string::npos);
  // The unterminated last line is a line of the file, not glued to "quit".
  EXPECT_NE(run.output.find("ERROR \"lastword\" is unknown rc-file option\n"), std::string::npos);
  EXPECT_LT(run.output.find("rc-file option"), run.output.find(BANNER));
}

TEST(StartUp, TimeControlPairAndPathWordsOnTheCommandLine) {
  std::string dir = make_temporary_directory();
  mkdir((dir + "/logs").c_str(), 0755);
  ProgramRun run = run_program(dir, "40 5 logpath=" + dir + "/logs", "quit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.find("unknown command-line option"), std::string::npos) << run.output;
  // The path word ran before the log files were opened.
  EXPECT_TRUE(exists(dir + "/logs/log.001"));
  EXPECT_FALSE(exists(dir + "/log.001"));
}

TEST(StartUp, XboardAsFirstWordAnnouncesFeaturesFirst) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "xboard", "quit\n");
  EXPECT_EQ(run.output.rfind("feature done=0\n", 0), 0u) << run.output;
  ProgramRun by_environment = run_program(dir, "", "quit\n", "PELKAR_XBOARD=1");
  EXPECT_EQ(by_environment.output.rfind("feature done=0\n", 0), 0u) << by_environment.output;
}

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

}  // namespace
