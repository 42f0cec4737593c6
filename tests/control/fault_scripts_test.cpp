// Whole-program runs of scripts that once crashed the engine, hung it or let it
// play from a broken position: each must now reach its end, promptly and cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

struct ScriptCase {
  const char* file;
  const char* must_print;                                       // a line the fixed engine gives on the way, or ""
  std::vector<std::pair<const char*, const char*>> files = {};  // name and text, put beside the run
};

TEST(FaultScripts, EachRunsToItsEndWithoutAnInternalError) {
  const ScriptCase cases[] = {
      {"bare-fen-line-hang.txt", "side to move is bad\n"},
      {"console-force-junk-moves.txt", "Illegal move (unrecognizable): e4$14\n"},
      {"edit-out-of-bounds.txt", "ERROR-- a pawn can not stand on the first or last rank\n"},
      {"fen-bad-fields-then-go.txt", "side to move is bad\n"},
      {"fen-negative-numbers.txt", "ERROR-- move counters must be numbers from 0 to 9999\n"},
      // `test` closes the player's book that `name` opened; the next `name` replaces it.
      {"player-book-after-test.txt",
       "playing a special opening player!\n",
       {{"sob.bin", ""}, {"t.epd", "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"m1\";\n"}}},
      {"xboard-lost-pongs.txt", ""},
  };
  for (const ScriptCase& c : cases) {
    std::string script = read_test_data(std::string("faults/") + c.file);
    ASSERT_FALSE(script.empty()) << c.file;
    std::string directory = make_temporary_directory();
    for (const auto& [name, text] : c.files) std::ofstream(directory + "/" + name, std::ios::binary) << text;
    auto started = std::chrono::steady_clock::now();
    // `timeout` ends a run that hangs, so a relapse fails here instead of stalling the suite.
    ProgramRun run = run_program(directory, "", script, "timeout 30");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.exit_status, 0) << c.file << "\n"
                                  << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    EXPECT_LT(seconds, 20.0) << c.file;
    for (const char* sign : {"captured a king", "called from", "bad move from hash table", "is wrong, good="}) {
      EXPECT_EQ(run.output.find(sign), std::string::npos) << c.file << ": " << sign;
    }
    if (c.must_print[0]) {
      EXPECT_NE(run.output.find(c.must_print), std::string::npos) << c.file;
    }
  }
}

// The ordering of the root moves and the first iterations can run long where
// captures abound; the time limit holds from the moment go asks for a move.
TEST(FaultScripts, TheTimeLimitHoldsFromWhenTheSearchIsAskedFor) {
  auto started = std::chrono::steady_clock::now();
  ProgramRun run = run_program(make_temporary_directory(), "",
                               "setboard 1Q1bQ1QK/n3rrn1/bq6/NN3Q2/1Q1q2qN/1RR2qB1/pB1pN1r1/1b1RRrk1 b\n"
                               "st 1\ngo\nsavepos\nquit\n",
                               "timeout 60");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(run.exit_status, 0);
  size_t used = run.output.find("time used:");
  ASSERT_NE(used, std::string::npos) << run.output;
  EXPECT_LE(std::stod(run.output.substr(used + 10)), 1.3) << run.output.substr(used);
  EXPECT_LT(seconds, 8.0);
  // A move was played: White is to move now.
  EXPECT_NE(run.output.find(" w -\n"), std::string::npos) << run.output.substr(used);
}

}  // namespace
