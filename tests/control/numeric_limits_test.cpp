// Numbers at and beyond their limits: refused with a message naming the range,
// the setting left as it was, and nothing computed from them overflows.
#include <gtest/gtest.h>

#include <string>

#include "control/commands.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "test_support.h"

namespace {

// Keeps only the final 2000 bytes, so a failure message shows how the run ended and not the whole
// search output. Shorter text comes back whole, and because of that test the subtraction cannot
// wrap below zero. The cut goes by bytes, so the first line shown may be a partial one.
std::string last_lines(const std::string& text) { return text.size() > 2000 ? text.substr(text.size() - 2000) : text; }

// Feeds every bad line to one run of the program and then looks for each message in the combined
// output. A line that stopped the program would therefore also cost the messages of the lines
// after it, as well as the final search.
TEST(NumericLimits, OutOfRangeArgumentsAreRefusedWithTheirRange) {
  struct Case {
    const char* line;
    // The expected text includes its line end, so a message that went on after the range would not
    // match.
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
      {"adaptive 1 1 1 1 9999999M",
       "ERROR.  adaptive NPS must be from 0 to 2147483647 and each size from 0 to 2047M bytes.\n"},
  };
  // Small limits come first so that the closing `go` is short if the refused `sd` and `st` lines
  // leave them alone. A search that ran on would reach the 60-second timeout, and the timeout
  // command reports that with a nonzero status.
  std::string script = "sd 2\nst 1\nponder off\n";
  for (const Case& c : cases) script += std::string(c.line) + "\n";
  // `display` and `go` come after all the refused lines, so both work with whatever settings those
  // lines left behind.
  script += "display\ngo\nquit\n";
  ProgramRun run = run_program(make_temporary_directory(), "", script, "timeout 60");
  EXPECT_EQ(run.exit_status, 0) << last_lines(run.output);
  for (const Case& c : cases) EXPECT_NE(run.output.find(c.message), std::string::npos) << c.line;
  // The settings before the refused lines still hold: depth 2, one second.
  EXPECT_EQ(run.output.find("search depth set to -5"), std::string::npos);
  EXPECT_NE(run.output.find("White(1): "), std::string::npos);
}

// The clock lines use the largest and smallest 32-bit values, and the first ping is one past the
// largest. The later clock value is an upper edge too: xboard counts hundredths of a second, so
// 60000000 is 600000 seconds, or 10000 minutes, the same minutes that `level` is given. `sd 2`
// keeps the search short in spite of so much time.
TEST(NumericLimits, ClockAndPingNumbersAtTheirEdges) {
  ProgramRun run = run_program(make_temporary_directory(), "",
                               "xboard\nprotover 2\ntime 2147483647\notime -2147483648\nping 2147483648\n"
                               "ping 2147483647\nlevel 0 10000 3600\ntime 60000000\notime 60000000\nsd 2\ngo\nquit\n",
                               "timeout 60");
  EXPECT_EQ(run.exit_status, 0);
  // Of the two pings, the one that still fits in 32 bits must be echoed exactly.
  EXPECT_NE(run.output.find("pong 2147483647\n"), std::string::npos) << last_lines(run.output);
  EXPECT_NE(run.output.find("move "), std::string::npos) << last_lines(run.output);
}

// The first command sets up a small table, so the refusals that follow have something to keep.
// Both requests exceed the 3000000000-byte limit even after rounding down: 6144M is 6442450944
// bytes and 3072M is 3221225472.
TEST(NumericLimits, AHashTableTheMachineCannotGiveIsRefusedAndTheOldOneKept) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  // The address-space limit makes the refusal certain on any machine.
  ProgramRun run = run_program(make_temporary_directory(), "", "hash 1M\nhash 8000M\nhashp 4G\nhash\nsd 3\ngo\nquit\n",
                               "prlimit --as=3000000000");
  EXPECT_EQ(run.exit_status, 0) << last_lines(run.output);
  // The figure is the rounded size, not the 8000M asked for. Tables hold a power of two of 48-byte
  // buckets: 2^27 of them make 6144M, and doubling that would pass 8000M.
  EXPECT_NE(run.output.find("ERROR.  unable to allocate 6144M bytes; the hash table in use is kept.\n"),
            std::string::npos)
      << last_lines(run.output);
  EXPECT_NE(run.output.find("ERROR.  unable to allocate 3072M bytes; the pawn hash table in use is kept.\n"),
            std::string::npos);
  // Two size reports in a row, with only the prompt between them, must both give 768K. That is
  // what `hash 1M` yields: 16384 buckets of 48 bytes, since twice as many would need 1536K.
  EXPECT_NE(run.output.find("hash table memory =  768K bytes.\nWhite(1): hash table memory =  768K bytes.\n"),
            std::string::npos)
      << last_lines(run.output);
  EXPECT_NE(run.output.find("White(1): "), std::string::npos);
}

}  // namespace

namespace {

// What a refused line must leave as it was: every setting, the clocks, the
// controls and the move number.
std::string settings_snapshot() {
  // Copying the raw bytes covers every field of the options, including ones added later, with no
  // change here.
  std::string bytes(reinterpret_cast<const char*>(&options), sizeof options);
  // These fields are picked by hand, so a new one in the game state that a refused line must not
  // touch has to be added to the list. The comma keeps neighbours apart: 1 then 23 differs from 12
  // then 3.
  for (int value : {game.control_moves, game.control_time, game.control_increment, game.control_type, game.clock_engine,
                    game.clock_opponent, game.moves_to_go, game.game_move_number, game.search_only_move})
    bytes += std::to_string(value) + ",";
  return bytes;
}

// Runs the commands inside the test process, unlike the tests above, so the global settings can be
// compared directly before and after each line.
TEST(NumericLimits, WordsThatAreNoNumbersAreRefusedAndTheSettingKept) {
  SearchContext* main = prepare_search_for_tests();
  // These flags are global, so they are set here whatever an earlier test in the same process left
  // in them.
  interface_state.xboard_mode = interface_state.ics_mode = 0;
  interface_state.search_on_own_time = interface_state.ponder_search_running = 0;
  // The rows cover plain words, a number with letters after it, a missing argument and unknown
  // size suffixes. They also cover `inf`, `nan`, `0x10` and `1e999`, which the C library's strtod
  // would read without leaving any characters over.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"sd abc", "ERROR.  the search depth must be a number from 0 to 10000.\n"},
      {"sd 5x", "ERROR.  the search depth must be a number from 0 to 10000.\n"},
      {"sd", "usage:  sd <depth>\n"},
      {"st abc", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st inf", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st nan", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st -inf", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st 1e999", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st 0x10", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"st 2s", "ERROR.  the search time in seconds must be a number from 0 to 600000.\n"},
      {"level a b c", "ERROR.  the number of moves must be a number from 0 to 1000.\n"},
      {"level 40 5x 0", "ERROR.  the minutes must be a number from 0 to 10000.\n"},
      {"level 40 5:3x 0", "ERROR.  the seconds must be a number from 0 to 59.\n"},
      {"level 40 5 nan", "ERROR.  the increment in seconds must be a number from 0 to 3600.\n"},
      {"level 40 5 -inf", "ERROR.  the increment in seconds must be a number from 0 to 3600.\n"},
      {"level 40 inf 0", "ERROR.  the minutes must be a number from 0 to 10000.\n"},
      {"time 40 abc", "ERROR.  the minutes must be a number from 0 to 10000.\n"},
      {"learn abc", "ERROR.  learn must be a number from 0 to 7.\n"},
      {"store abc", "ERROR.  -32 <= score <= 32 is an acceptable value\n"},
      {"store 1.5x", "ERROR.  -32 <= score <= 32 is an acceptable value\n"},
      {"hash abc", "ERROR.  the hash table size must be a number from 48K to 48G.\n"},
      {"hash 1T", "ERROR.  the hash table size must be a number from 48K to 48G.\n"},
      {"hash -5M", "ERROR.  the hash table size must be a number from 48K to 48G.\n"},
      {"hashp 1T", "ERROR.  the pawn hash table size must be a number from 16K to 24G.\n"},
      {"adaptive abc 1M 2M 1M 2M",
       "ERROR.  adaptive NPS must be from 0 to 2147483647 and each size from 0 to 2047M bytes.\n"},
      {"mt abc", "ERROR.  the thread count must be a number from 0 to 2147483647.\n"},
      {"noise 12abc", "ERROR.  the noise level must be a number from 0 to 2147483647.\n"},
      {"mn abc", "ERROR.  the move number must be a number from 1 to 100000.\n"},
      {"reset 2x", "ERROR.  the move number must be a number from -9223372036854775808 to 100000.\n"},
      {"usage abc", "ERROR.  the usage percentage must be a number from -50 to 50.\n"},
      {"extensions check abc", "ERROR.  the extension in plies must be a number from 0 to 1.\n"},
      {"evaluation kscale abc", "ERROR.  the value must be a number from -1000 to 1000.\n"},
      {"drawscore abc", "ERROR.  the draw score must be a number from -1000 to 1000.\n"},
      {"channel abc", "ERROR.  the channel must be a number from 0 to 2147483647.\n"},
      {"perft abc", "ERROR.  the perft depth must be a number from 1 to 1000.\n"},
      {"test suite.epd abc", "ERROR.  exitcnt must be a number from 0 to 2147483647.\n"},
      {"protover abc", "ERROR, bogus xboard protocol version received.\n"},
  };
  for (const Case& c : cases) {
    // Taken afresh for each case, so a setting changed by one line is blamed on that line alone.
    const std::string before = settings_snapshot();
    std::string printed = capture_output([&] { execute_command_text(main, c.line); });
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.line << ": " << printed;
    // Compared inside EXPECT_TRUE because the snapshot holds raw bytes, which EXPECT_EQ would
    // print on a mismatch.
    EXPECT_TRUE(settings_snapshot() == before) << c.line;
  }
  // The forms a number may take still work.
  capture_output([&] { execute_command_text(main, "level 40 5:30 0"); });
  EXPECT_EQ(game.control_moves, 40);
  // Times are kept in hundredths of a second: 5:30 is 330 seconds, hence 33000.
  EXPECT_EQ(game.control_time, 33000);
  EXPECT_EQ(game.control_increment, 0);
  capture_output([&] { execute_command_text(main, "level 40 5:30 0.5"); });
  EXPECT_EQ(game.control_moves, 40);
  EXPECT_EQ(game.control_time, 33000);
  // Half a second is 50 hundredths, so the fraction must survive the conversion and not be cut to
  // zero.
  EXPECT_EQ(game.control_increment, 50);
  capture_output([&] { execute_command_text(main, "st 0.5"); });
  EXPECT_EQ(options.st, 50);
  capture_output([&] { execute_command_text(main, "sd +7"); });
  EXPECT_EQ(options.sd, 7);
  // Must be built before the next command resizes the table. The size is written in bytes, buckets
  // times 48, so that the same bucket count comes back later.
  const std::string table_size = "hash " + std::to_string(transposition_bucket_count() * 48);
  capture_output([&] { execute_command_text(main, "hash=96k"); });
  // Shows that `=` may stand for the space and that a lower-case suffix works: 96k is 98304 bytes,
  // and divided by 48 that gives 2048 buckets.
  EXPECT_EQ(transposition_bucket_count(), 2048u);
  // The table outlives this test, so its earlier size is put back before the settings changed by
  // `level`, `st` and `sd` are reset.
  capture_output([&] { execute_command_text(main, table_size.c_str()); });
  reset_settings_for_tests();
}

}  // namespace
