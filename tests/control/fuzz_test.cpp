// Scripts of mutated command lines, FEN records, edit words and move texts fed
// to the whole program, at the console and under xboard: each must run to its
// end, promptly, without an internal error or a sanitizer report.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "test_support.h"

namespace {

const char* const LINES[] = {
    "new",
    "force",
    "go",
    "white",
    "black",
    "flip",
    "flop",
    "undo",
    "remove",
    "reset 2",
    "display",
    "score",
    "perft 2",
    "history",
    "savepos",
    "edit",
    ".",
    "#",
    "Ke1",
    "c",
    "ke8",
    "Pe4",
    "xe2",
    "end",
    "e4",
    "e5",
    "Nf3",
    "Nc6",
    "O-O",
    "e2e4",
    "exd5",
    "e8=Q",
    "setboard 4k3/8/8/3pP3/8/8/8/4K2R w K d6 0 1",
    "setboard r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "setboard 7k/6Q1/6K1/8/8/8/8/8 b - -",
    "8/7K/8/8/5k2/8/8/8 w - -",
    "level 40 5 0",
    "level 0 2:30 1.5",
    "time 30000",
    "otime 30000",
    "st 0.05",
    "sd 2",
    "sn 3000",
    "settc 40 5 5",
    "clock 5 5",
    "operator 1",
    "hash 1M",
    "hashp 64K",
    "adaptive 100K 1M 2M 64K 128K",
    "mn 5",
    "ping 7",
    "selective 2 3",
    "smpmin 4",
    "drawscore 10",
    "usage 10",
    "surplus 2",
    "analyze",
    "exit",
    "evtest",
    "?",
    "hint",
    "bogus",
};

std::string random_script(std::mt19937& random, bool xboard) {
  std::string script = xboard ? "xboard\nprotover 2\n" : "";
  script += "sd 2\nst 0.05\nponder off\n";
  for (int n = 20 + int(random() % 20); n > 0; n--) {
    std::string line = LINES[random() % (sizeof LINES / sizeof *LINES)];
    // A deeper perft is no fault, only a long count: its depth stays.
    if (line.rfind("perft", 0) != 0)
      for (int m = int(random() % 3); m > 0; m--) line = mutate_text(line, random);
    // The settings that bound each search stay: a mutation may not lift them.
    script += line + "\nsd 2\nst 0.05\n";
  }
  return script + "quit\n";
}

TEST(Fuzz, MutatedScriptsRunToTheirEnd) {
  std::mt19937 random(1222);
  const int rounds = fuzz_rounds(12);
  for (int round = 0; round < rounds; round++) {
    std::string script = random_script(random, round % 3 == 2);
    auto started = std::chrono::steady_clock::now();
    ProgramRun run = run_program(make_temporary_directory(), "", script, "timeout 60");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.exit_status, 0) << script
                                  << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    EXPECT_LT(seconds, 30.0) << script;
    for (const char* sign : {"captured a king", "called from", "bad move from hash table",
                             "is wrong, good=", "runtime error", "AddressSanitizer"}) {
      EXPECT_EQ(run.output.find(sign), std::string::npos) << sign << "\n" << script;
    }
    if (HasFailure()) break;
  }
}

}  // namespace
