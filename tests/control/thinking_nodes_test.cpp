// The node counts of the thinking output are the whole search's, over every
// thread: within one search they never fall, whichever thread prints the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "protocol_driver.h"
#include "test_support.h"

namespace {

// "ply score time nodes line": false for any other line.
bool read_thinking_line(const std::string& line, long long* nodes) {
  std::istringstream words(line);
  long long ply, score, time;
  return static_cast<bool>(words >> ply >> score >> time >> *nodes);
}

TEST(ThinkingNodes, NeverFallWithinOneSearchWithSeveralThreads) {
  const std::vector<std::string> positions = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 b - - 0 10",
  };
  const std::string directory = make_temporary_directory();
  for (int threads : {4, 8}) {
    ProtocolDriver engine(directory, "xboard");
    // A fixed depth and every line shown: the same output however loaded the machine.
    engine.send("xboard\nprotover 2\nmt " + std::to_string(threads) + "\npost\neasy\nnoise 0\nst 300\nsd 9");
    for (const std::string& fen : positions) {
      SCOPED_TRACE("mt " + std::to_string(threads) + ", " + fen);
      engine.send("force\nsetboard " + fen + "\ngo");
      std::vector<std::string> lines;
      ASSERT_FALSE(engine.wait_for("move ", 240000, &lines).empty());
      long long highest = 0;
      int shown = 0;
      for (const std::string& line : lines) {
        long long nodes;
        if (!read_thinking_line(line, &nodes)) continue;
        shown++;
        EXPECT_GE(nodes, highest) << line;
        highest = std::max(highest, nodes);
      }
      EXPECT_GT(shown, 0) << "no thinking output";
    }
    engine.send("quit");
    EXPECT_EQ(engine.finish(20000), 0);
  }
}

}  // namespace
