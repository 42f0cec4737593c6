#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One-thread node counts to a fixed depth are the proof that a change to the
// speed of the engine left the search alone: any change to what is generated,
// made, evaluated, stored or ordered shows up here as a different count.
struct FixedDepthCase {
  const char* fen;
  int depth;
  unsigned long long nodes;
};

const FixedDepthCase FIXED_DEPTH_CASES[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 8, 262001},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 7, 750269},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 11, 1261459},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 7, 244537},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 7, 276495},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 7, 469539},
    {"3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -", 9, 1403409},
    {"rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -", 8, 658432},
    {"4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -", 12, 2186438},
    {"r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -", 8, 570536},
    {"2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -", 8, 429067},
    {"r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -", 8, 414331},
    {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -", 7, 84596},
    {"5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN b - -", 7, 316617},
    {"r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - -", 9, 1851},
    {"r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2Q1RK1 w kq -", 7, 120158},
    {"8/8/8/3k4/8/8/3KP3/8 w - -", 18, 290537},
    {"8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - -", 26, 95526},
    {"4k3/1P6/8/8/8/8/6p1/4K3 w - -", 11, 1747802},
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -", 14, 2197},
    {"8/8/4k3/8/2R5/4K3/4P3/r7 b - -", 10, 974954},
    {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq -", 8, 700172},
    {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq -", 7, 423684},
    {"2k5/8/8/8/8/8/8/R3K2R w KQ -", 14, 47223},
};

std::vector<unsigned long long> search_counts(const std::string& output) {
  std::vector<unsigned long long> counts;
  std::regex nodes(" nodes=(\\d+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), nodes); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoull((*it)[1]));
  return counts;
}

// Each position searched by the whole program as a user would, one thread,
// fixed tables, from a new game.
TEST(NodeCounts, FixedDepthSearchesCountTheRecordedNodes) {
  std::string script = "mt 1\nhash 32M\nhashp 4M\nponder off\n";
  for (const FixedDepthCase& c : FIXED_DEPTH_CASES)
    script += "new\nst 900\nsd " + std::to_string(c.depth) + "\nsetboard " + c.fen + "\ngo\n";
  script += "quit\n";
  ProgramRun run = run_program(make_temporary_directory(), "", script);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::vector<unsigned long long> counts = search_counts(run.output);
  ASSERT_EQ(counts.size(), std::size(FIXED_DEPTH_CASES)) << run.output;
  for (size_t i = 0; i < counts.size(); i++)
    EXPECT_EQ(counts[i], FIXED_DEPTH_CASES[i].nodes)
        << FIXED_DEPTH_CASES[i].fen << " to depth " << FIXED_DEPTH_CASES[i].depth;
}

// Half a minute: run it by hand with
//   test_control --gtest_also_run_disabled_tests --gtest_filter='NodeCounts.*'
TEST(NodeCounts, DISABLED_BenchmarkCountsTheRecordedNodes) {
  ProgramRun run = run_program(make_temporary_directory(), "", "bench\nquit\n");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex("Total nodes: (\\d+)"))) << run.output;
  EXPECT_EQ(std::stoull(m[1]), 102117497u);
  std::printf("%s\n", m[0].str().c_str());
}

}  // namespace
