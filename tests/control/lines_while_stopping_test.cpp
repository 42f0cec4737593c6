// Lines that arrive together while a search with several threads stops: the
// first of them stops it and waits to be run, and the main thread, still
// polling while its helpers finish, must leave the others for later. None may
// be lost, whichever search they stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol_driver.h"
#include "test_support.h"

namespace {

struct StoppingCase {
  const char* name;
  const char* set_up;        // lines that start the search
  const char* started_when;  // the line that shows it runs ("" for none)
  const char* burst;         // one write; its last line is "ping 1"
  // Lines expected before the pong, in this order.
  std::vector<std::string> expected;
  const char* refused;  // a line that must not come ("" for none)
};

const std::vector<StoppingCase>& cases() {
  static const std::vector<StoppingCase> table = {
      {"AnalysisExitThenSave",
       "force\ne4\nanalyze",
       "",
       "exit\nsavepos\nping 1",
       {"analyze complete.", "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq"},
       ""},
      {"AnalysisMoveThenSave",
       "force\ne4\nanalyze",
       "",
       "e5\nsavepos\nping 1",
       {"setboard rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq"},
       ""},
      {"OwnSearchForceThenSetboard",
       "st 60\nforce\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1\ngo",
       "",
       "force\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nsavepos\nping 1",
       {"setboard 6k1/5ppp/8/8/8/8/8/R5K1 w -"},
       "command not legal now."},
      {"PonderingSetboardThenSave",
       "post\nst 1\ngo",
       "Hint: ",
       "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nsavepos\nping 1",
       {"setboard 6k1/5ppp/8/8/8/8/8/R5K1 w -"},
       ""},
  };
  return table;
}

class LinesWhileStopping : public ::testing::TestWithParam<std::tuple<size_t, int>> {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  std::string directory;
};

TEST_P(LinesWhileStopping, EveryLineOfTheBurstIsRun) {
  const StoppingCase& c = cases()[std::get<0>(GetParam())];
  const int threads = std::get<1>(GetParam());
  // The loss depended on where the helpers were: a few tries each.
  for (int trial = 0; trial < 3; trial++) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ProtocolDriver engine(directory, "xboard");
    engine.send("xboard\nprotover 2\nmt " + std::to_string(threads) + "\nnew\n" + c.set_up);
    if (*c.started_when) {
      ASSERT_FALSE(engine.wait_for(c.started_when, 60000).empty());
    }
    // Deep enough for split points.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    engine.send(c.burst);
    std::vector<std::string> before;
    ASSERT_EQ(engine.wait_for("pong 1", 60000, &before), "pong 1");
    size_t next = 0;
    for (const std::string& line : before) {
      if (next < c.expected.size() && line.compare(0, c.expected[next].size(), c.expected[next]) == 0) next++;
      if (*c.refused) {
        EXPECT_NE(line, c.refused);
      }
    }
    EXPECT_EQ(next, c.expected.size()) << "missing: " << (next < c.expected.size() ? c.expected[next] : "");
    engine.send("exit\nquit");
    EXPECT_EQ(engine.finish(20000), 0);
  }
}

std::string case_name(const ::testing::TestParamInfo<LinesWhileStopping::ParamType>& info) {
  return std::string(cases()[std::get<0>(info.param)].name) + "_mt" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Threads, LinesWhileStopping,
                         ::testing::Combine(::testing::Range<size_t>(0, cases().size()), ::testing::Values(4, 8)),
                         case_name);

}  // namespace
