/*
 * Runs the `test` command on small position files and checks the text it prints and the settings
 * it leaves behind. A test that searches writes its file, sends one command line through the
 * dispatcher with stdout captured, and then looks for verdict lines, title banners and summary
 * rows in that text. The expected verdicts rest on a search to depth 3, set by a guard object or
 * by an `sd` line in the file itself. Depth and exitcnt live in the global options, so they
 * outlast a test unless they are put back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "control/commands.h"
#include "control/test_suite.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "test_support.h"
#include "tools_helpers.h"

namespace {

const std::string RULE(70, '=');

// Goes through execute_command_text, so the command word is looked up as it would be for a typed
// line, where run_tool_command calls a handler directly. The set-up comes before the capture
// starts, which keeps anything it prints out of the returned text.
std::string run_test_command(const std::string& line) {
  prepare_tool_tests();
  testing::internal::CaptureStdout();
  execute_command_text(&main_context(), line.c_str());
  return testing::internal::GetCapturedStdout();
}

// Returns the rest of the line after each marker, in printed order, so a line ending in "solution
// correct (1/1)." yields "correct (1/1).". With no marker the result is empty. A last line without
// a newline works too: find gives npos, and substr cuts the oversized length at the end of the
// text.
std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> found;
  const std::string prefix = "----------------------> solution ";
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
    found.push_back(out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size()));
  return found;
}

// Holds the search depth at 3 for one test. The member initialiser reads options.sd before the
// constructor body overwrites it, and the destructor puts it back however the test is left.
struct SuiteDepth {
  int saved_sd = options.sd;
  SuiteDepth() { options.sd = 3; }
  ~SuiteDepth() { options.sd = saved_sd; }
};

TEST(TestSuite, EpdVerdictsAndSummary) {
  SuiteDepth depth;
  std::string long_title(80, 't');
  std::string path = write_temporary_file("suite.epd",
                                          "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"mate.1\";\n"
                                          // Taking the defended pawn loses the queen.
                                          "4k3/8/2p5/3p4/8/8/8/3QK3 w - - am Qxd5; id \"avoid.1\";\n"
                                          // With both, the bm list counts; the am operand after it is no solution.
                                          "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; am Ra2; id \"both.1\";\n"
                                          "6k1/5ppp/8/8/8/8/8/R5K1 w - - id \"neither.1\";\n"
                                          "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Kf1; id \"" +
                                              long_title + "\";\r\n");
  // A value other than the 99 checked at the end, so that check shows the command wrote the
  // setting.
  options.exitcnt = 5;
  std::string out = run_test_command("test " + path);

  // The numbers are right answers over positions tested so far. Five lines give four verdicts,
  // because the one with neither bm nor am is reported and not counted. The last asks for Kf1
  // where Ra8 mates, so the count stays at 3 while the total goes to 4.
  EXPECT_EQ(verdicts(out),
            (std::vector<std::string>{"correct (1/1).", "correct (2/2).", "correct (3/3).", "incorrect (3/4)."}))
      << out;
  EXPECT_NE(out.find("Error am/bm field missing, input string follows\n"
                     "6k1/5ppp/8/8/8/8/8/R5K1 w - - id \"neither.1\";\n"),
            std::string::npos);
  // The title line is padded to the width of the rule: "! " is 2, "mate.1" is 6, one blank, 60
  // blanks and the closing "!" make 70. The 80-letter title comes to 84 with its marks and sticks
  // out.
  EXPECT_NE(out.find(RULE + "\n! mate.1 " + std::string(60, ' ') + "!\n" + RULE + "\n"), std::string::npos) << out;
  // A title wider than the banner gets no padding.
  EXPECT_NE(out.find("! " + long_title + " !\n"), std::string::npos);
  // After the move comes one column for the mark, blank for a move to find and "?" for a move to
  // avoid, and then one more blank.
  EXPECT_NE(out.find("solution 1. Ra8#  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Qxd5? \n"), std::string::npos) << out;
  // The newline straight after the mark shows that Ra8# is the whole solution list in both the
  // first and the third position.
  EXPECT_EQ(count_occurrences(out, "solution 1. Ra8#  \n"), 2) << "the am operand is not read";

  // Three right out of four searched give 75 and 25 percent; the line without a solution is left
  // out of the total here as well.
  EXPECT_NE(out.find("test results summary:\n\n"
                     "total positions searched..........           4\n"
                     "number right......................           3\n"
                     "number wrong......................           1\n"
                     "percentage right..................          75\n"
                     "percentage wrong..................          25\n"
                     "total nodes searched.............."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("average search depth..............         3.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("nodes per second.................."), std::string::npos);
  EXPECT_EQ(options.exitcnt, 99);
  EXPECT_EQ(search_globals.batch_run, 0);
}

TEST(TestSuite, OwnFormatMarksAndIllegalSolution) {
  // Creating the file and then removing it leaves a path in a directory that exists, where `touch`
  // could succeed. If the file is absent after the run, the "!" line was not executed.
  std::string marker = write_temporary_file("shell-ran", "");
  std::remove(marker.c_str());
  std::string title(10, 'a');
  // Besides the EPD form, a suite can be a list of title, setboard and solution lines. The "?"
  // after Qxd5 makes it a move to avoid, Rb9 names a square that is not on the board, and the
  // solution after "end" must not add a fourth verdict.
  std::string path = write_temporary_file("suite.txt",
                                          "title skipped: the first line only names the format\n"
                                          "sd 3\n"
                                          "!touch " +
                                              marker +
                                              "\n"
                                              "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - -\n"
                                              "solution Ra8!\n"
                                              "title " +
                                              title + " " + title + " " + title + " " + title + " " + title + " " +
                                              title + " " + title +
                                              "\n"
                                              "setboard 4k3/8/2p5/3p4/8/8/8/3QK3 w - -\n"
                                              "solution Qxd5?\n"
                                              "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - -\n"
                                              "solution Rb9\n"
                                              "end\n"
                                              "solution Ra8\n");
  // The file's own `sd 3` line changes the global depth, so the old value is saved around the run.
  int saved_sd = options.sd;
  std::string out = run_test_command("test " + path + " 3");
  options.sd = saved_sd;

  // The illegal solution counts as a wrong answer and still raises the total, hence 2/3.
  EXPECT_EQ(verdicts(out), (std::vector<std::string>{"correct (1/1).", "correct (2/2).", "incorrect (2/3)."})) << out;
  EXPECT_EQ(out.find("skipped"), std::string::npos);
  // Six ten-letter words take the count past 65; one blank brings it to 67.
  std::string shown = "! ";
  // Each round adds 11 characters, so six give 66; with "! " in front and " !" behind, the line is
  // again 70 wide. The seventh word of the title is dropped.
  for (int i = 0; i < 6; i++) shown += title + " ";
  EXPECT_NE(out.find(RULE + "\n" + shown + " !\n" + RULE + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Ra8#  \n"), std::string::npos);
  EXPECT_NE(out.find("solution 1. Qxd5? \n"), std::string::npos);
  // The illegal move leaves a diagram and an empty list.
  EXPECT_NE(out.find("a   b   c   d   e   f   g   h"), std::string::npos);
  EXPECT_NE(out.find("total positions searched..........           3\n"), std::string::npos);
  struct stat info;
  // stat returns 0 when the path exists, so any other result means that no file was made.
  EXPECT_NE(stat(marker.c_str(), &info), 0) << "a line of a test file reached the shell";
  EXPECT_EQ(options.exitcnt, 99);
}

// Two EPD lines are refused, one for the side letter "x" and one for a second white king. Both
// name Ra8#, which would score as correct if the search ran on the earlier board, so a single
// verdict proves that they were skipped.
TEST(TestSuite, ARefusedPositionIsNotTestedOnTheBoardLeftBefore) {
  SuiteDepth depth;
  // The bad lines would otherwise be searched in the mate position before them.
  std::string epd = write_temporary_file("refused.epd",
                                         "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"mate.1\";\n"
                                         "6k1/5ppp/8/8/8/8/8/R5K1 x - - bm Ra8#; id \"bad side\";\n"
                                         "6k1/5ppp/8/8/8/8/8/R5KK w - - bm Ra8#; id \"two kings\";\n");
  options.exitcnt = 5;
  std::string out = run_test_command("test " + epd);
  EXPECT_EQ(verdicts(out), (std::vector<std::string>{"correct (1/1)."})) << out;
  EXPECT_EQ(count_occurrences(out, "ERROR.  the position was refused; its test is skipped.\n"), 2) << out;
  EXPECT_NE(out.find("total positions searched..........           1\n"), std::string::npos) << out;

  // The same rule for the other file format: the two boards are identical, and just the trailing
  // -1 gets the second one refused. Its solution line must then start no search.
  std::string own = write_temporary_file("refused.txt",
                                         "title first\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 w - -\nsolution Ra8#\n"
                                         "title second\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - -1\nsolution Ra8#\n");
  options.exitcnt = 5;
  out = run_test_command("test " + own);
  EXPECT_EQ(verdicts(out), (std::vector<std::string>{"correct (1/1)."})) << out;
  EXPECT_EQ(count_occurrences(out, "ERROR.  the position was refused; its test is skipped.\n"), 1) << out;
}

TEST(TestSuite, UsageAndMissingFile) {
  EXPECT_EQ(run_test_command("test"), "usage:  test <filename> [exitcnt]\n");
  EXPECT_EQ(run_test_command("test /nonexistent/suite.epd"), "file /nonexistent/suite.epd does not exist.\n");
}

}  // namespace
