/*
 * Runs the whole `bench` command once and checks its report, then confirms that the search
 * settings changed for the run are back.
 */
#include <gtest/gtest.h>

#include <regex>

#include "control/test_tools.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "tools_helpers.h"

namespace {

// Half a minute on a fast machine: run it by hand with
//   test_control --gtest_also_run_disabled_tests --gtest_filter='*Benchmark*'
TEST(Benchmark, DISABLED_RunsToItsEndAndPutsTheSettingsBack) {
  prepare_tool_tests();
  // Marker values for the checks at the end: sd, st and display must come back exactly as set
  // here, while exitcnt is expected to end at 99 and not at 4.
  options.sd = 7;
  options.st = 500;
  options.display = 0xcff;
  options.exitcnt = 4;
  std::string out = run_tool_command(command_bench, "bench");
  EXPECT_NE(out.find("Running benchmark. . .\n......\n"), std::string::npos) << out;
  std::smatch m;
  // An ASSERT, because the groups are read below. They refer into `out`, which has to stay
  // unchanged until the last print.
  ASSERT_TRUE(std::regex_search(out, m,
                                std::regex("Total nodes: (\\d+)\nRaw nodes per second: (\\d+)\n"
                                           "Total elapsed time: (\\d+)\nSMP time-to-ply measurement: \\d+\\.\\d+\n")))
      << out;
  EXPECT_GT(std::stoull(m[1]), 1000000u);
  EXPECT_GT(std::stoull(m[2]), 0u);
  EXPECT_EQ(options.sd, 7);
  EXPECT_EQ(options.st, 500);
  EXPECT_EQ(options.display, 0xcffu);
  EXPECT_EQ(options.exitcnt, 99);
  EXPECT_EQ(search_globals.batch_run, 0);
  std::printf("bench: %s nodes, %s nodes per second, %s seconds\n", m[1].str().c_str(), m[2].str().c_str(),
              m[3].str().c_str());
}

}  // namespace
