#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// A script piped to the console is read line by line: after its move the engine
// must go on to the next line, not ponder without end.
TEST(ConsoleScript, PipedScriptRunsToItsEndWithPonderingOn) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "st 0.3\ne4\nd4\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("Black(1): "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Black(2): "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[pondering]"), std::string::npos) << run.output;
}

// An analysis has no limit of its own: a piped script's next lines must reach it.
TEST(ConsoleScript, PipedScriptLeavesAnalyzeMode) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "analyze\ne4\nexit\nsavepos\nquit\n", "timeout 30");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("analyze complete."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq"), std::string::npos)
      << run.output;
}

}  // namespace
