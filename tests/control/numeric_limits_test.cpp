// Numbers at and beyond their limits: refused with a message naming the range,
// the setting left as it was, and nothing computed from them overflows.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Keeps failure messages short by returning the last 2000 characters, or the whole text if it is
// no longer than that. The cut is by characters, so it can start within a line.
std::string last_lines(const std::string& text) { return text.size() > 2000 ? text.substr(text.size() - 2000) : text; }

TEST(NumericLimits, OutOfRangeArgumentsAreRefusedWithTheirRange) {
  // Several numbers sit at the edges of integer types: 2147483647 is the largest signed 32-bit
  // value, 4294967296 becomes 0 if cut to 32 bits, and 9223372036854775808 is one more than a
  // signed 64-bit value can hold. Others, such as nan and 1e300, test the reading of fractions.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"level 40 2147483647 0", "ERROR.  the minutes must be a number from 0 to 10000.\n"},
      {"level -1 5 0", "ERROR.  the number of moves must be a number from 0 to 1000.\n"},
      {"level 0 5 1e300", "ERROR.  the increment in seconds must be a number from 0 to 3600.\n"},
      {"time 40 99999999999 40 30", "ERROR.  the minutes must be a number from 0 to 10000.\n"},
      {"st 9223372036854775808", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st nan", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"sd -5", "ERROR.  the search depth must be a number from 0 to 10000.\n"},
      {"settc 40 99999999999999 10", "ERROR.  each time must be from 0 to 10000 minutes.\n"},
      {"clock 4294967296", "ERROR.  each time must be from 0 to 10000 minutes.\n"},
      {"operator 99999999999", "ERROR.  the operator time must be from 0 to 3600 seconds.\n"},
      {"smpmin 2147483647", "ERROR.  the minimum thread depth in plies must be a number from 0 to 1000.\n"},
      {"selective 2147483647 3", "ERROR.  the null-move depth must be a number from 0 to 100.\n"},
      {"mn 9223372036854775807", "ERROR.  the move number must be a number from 1 to 100000.\n"},
      {"reset 2147483647", "ERROR.  the move number must be a number from -9223372036854775808 to 100000.\n"},
      {"hash 9223372036854775807M", "ERROR.  Maximum hash table size is 48G bytes.\n"},
      {"hashp 100G", "ERROR.  Maximum pawn hash table size is 24G bytes.\n"},
      {"adaptive 1 1 1 1 9999999M", "ERROR.  adaptive NPS must be from 0 to 2147483647 and each size from 0 to 2047M bytes.\n"},
  };
  // Valid limits come first, so the refused st and sd lines have settings to leave alone, and the
  // final go ends quickly. If a bad number got through and the search ran on, timeout would end
  // the program and the exit status would not be 0.
  std::string script = "sd 2\nst 1\nponder off\n";
  for (const Case& c : cases) script += std::string(c.line) + "\n";
  script += "display\ngo\nquit\n";
  ProgramRun run = run_program(make_temporary_directory(), "", script, "timeout 60");
  EXPECT_EQ(run.exit_status, 0) << last_lines(run.output);
  // All lines go through one run, and a message may stand anywhere in its output; the order is not
  // checked.
  for (const Case& c : cases) EXPECT_NE(run.output.find(c.message), std::string::npos) << c.line;
  // The settings before the refused lines still hold: depth 2, one second.
  EXPECT_EQ(run.output.find("search depth set to -5"), std::string::npos);
  EXPECT_NE(run.output.find("White(1): "), std::string::npos);
}

TEST(NumericLimits, ClockAndPingNumbersAtTheirEdges) {
  // The level line uses the largest minutes and increment that the refusals above allow. The clock
  // of 60000000 is 10000 minutes in the hundredths of a second that xboard sends. The depth of 2
  // keeps the search short despite so much time.
  ProgramRun run = run_program(make_temporary_directory(), "",
                               "xboard\nprotover 2\ntime 2147483647\notime -2147483648\nping 2147483648\n"
                               "ping 2147483647\nlevel 0 10000 3600\ntime 60000000\notime 60000000\nsd 2\ngo\nquit\n",
                               "timeout 60");
  EXPECT_EQ(run.exit_status, 0);
  // The largest signed 32-bit number must come back unchanged, even after a ping one higher.
  EXPECT_NE(run.output.find("pong 2147483647\n"), std::string::npos) << last_lines(run.output);
  EXPECT_NE(run.output.find("move "), std::string::npos) << last_lines(run.output);
}

TEST(NumericLimits, AHashTableTheMachineCannotGiveIsRefusedAndTheOldOneKept) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  // The address-space limit makes the refusal certain on any machine.
  ProgramRun run = run_program(make_temporary_directory(), "", "hash 1M\nhash 8000M\nhashp 4G\nhash\nsd 3\ngo\nquit\n",
                               "prlimit --as=3000000000");
  // The search to depth 3 runs after both refusals, so a normal exit also shows that the kept
  // tables can still be used.
  EXPECT_EQ(run.exit_status, 0) << last_lines(run.output);
  EXPECT_NE(run.output.find("ERROR.  unable to allocate 6144M bytes; the hash table in use is kept.\n"),
            std::string::npos)
      << last_lines(run.output);
  EXPECT_NE(run.output.find("ERROR.  unable to allocate 3072M bytes; the pawn hash table in use is kept.\n"),
            std::string::npos);
  // The size reported is still the 768K that the first command led to, not the size that was
  // refused.
  EXPECT_NE(run.output.find("hash table memory =  768K bytes.\nWhite(1): hash table memory =  768K bytes.\n"),
            std::string::npos)
      << last_lines(run.output);
  EXPECT_NE(run.output.find("White(1): "), std::string::npos);
}

}  // namespace
