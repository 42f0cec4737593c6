/*
 * Checks the commands that change engine settings, at two levels. The Settings tests call command
 * handlers inside the test process through run(), then compare the printed text, the result code
 * and the globals the handlers change. Because those globals outlive a test, the fixture resets
 * the settings on both sides of each one. The SettingsProgram tests instead start the engine as a
 * separate process in a temporary directory, feed it lines of input and look at its output, its
 * exit status and the files it leaves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <string>

#include "control/commands.h"
#include "control/interface_settings.h"
#include "control/settings.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "test_support.h"

namespace {

// Gives back the text the handler printed; pass `result` as well when the handler's return code
// matters, as in the tests that pretend a search is running.
std::string run(int (*handler)(SearchContext*), const char* line, int* result = nullptr) {
  return run_command_handler(handler, line, result);
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_search_for_tests();
    reset_settings_for_tests();
  }
  void TearDown() override { reset_settings_for_tests(); }
};

// The larger unit is used only when it divides the number exactly: 1572864 is 1.5M, so it shows as
// 1536K, and 1000 is no multiple of 1024, so it stays a plain number. With powers_of_1024 at 0 the
// units are decimal, so 2000000 is 2M. The 4294967296 row does not fit in 32 bits.
TEST_F(Settings, SizesAndTheirTexts) {
  struct {
    int64_t number;
    int powers_of_1024;
    const char* text;
  } cases[] = {{1048576, 1, "   1M"}, {1572864, 1, "1536K"}, {1000, 1, " 1000"},         {786432, 1, " 768K"},
               {12288, 1, "  12K"},   {2000000, 0, "   2M"}, {4294967296LL, 1, "4096M"}, {999, 0, "  999"}};
  for (auto& c : cases) EXPECT_STREQ(format_size(c.number, c.powers_of_1024), c.text) << c.number;
}

// The bucket count is a power of two and each bucket takes 48 bytes, so the memory used can be
// well below the request: 1M gives 16384 buckets, 16384 * 48 = 768K. The rows run in order and
// depend on it: the refused 47K must leave the 1024 buckets that 48K set.
TEST_F(Settings, HashTableSizes) {
  struct {
    const char* line;
    int buckets;
    const char* message;
  } cases[] = {
      {"hash 1M", 16384, "hash table memory =  768K bytes.\n"},
      {"hash 48K", 1024, "hash table memory =   48K bytes.\n"},
      {"hash 47K", 1024, "ERROR.  Minimum hash table size is 48K bytes.\n"},
      {"hash 100000", 2048, "hash table memory =   96K bytes.\n"},
      {"hash=2m", 32768, "hash table memory = 1536K bytes.\n"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(run(command_hash, c.line), c.message) << c.line;
    EXPECT_EQ(transposition_bucket_count(), uint64_t(c.buckets)) << c.line;
  }
  // Pawn entries take 24 bytes, so 16K gives 512 entries and 12K of memory. 16000 is just under
  // the minimum of 16384 bytes and leaves the 512 in place.
  EXPECT_EQ(run(command_hashp, "hashp 16K"), "pawn hash table memory =   12K bytes.\n");
  EXPECT_EQ(pawn_entry_count(), 512u);
  EXPECT_EQ(run(command_hashp, "hashp 16000"), "ERROR.  Minimum pawn hash table size is 16K bytes.\n");
  EXPECT_EQ(pawn_entry_count(), 512u);
  int result;
  // Setting the flag is enough to make the handler believe a search is running. It is cleared
  // straight after the call, or the later `hash 64K` would be refused too.
  interface_state.search_on_own_time = 1;
  run(command_hash, "hash 4M", &result);
  interface_state.search_on_own_time = 0;
  EXPECT_EQ(result, COMMAND_BUSY);
  // Still the 32768 buckets from `hash=2m`, the last size accepted in the table above.
  EXPECT_EQ(transposition_bucket_count(), 1024u * 16 * 2);
  run(command_hash, "hash 64K");  // back to something small for the other tests
}

TEST_F(Settings, SettingCommandsSetTheirFields) {
  // Zeros select the default ratings, 2500 and 2300, and the rating command also sets the draw
  // score.
  run(command_rating, "rating 0 0");
  EXPECT_EQ(options.engine_rating, 2500);
  EXPECT_EQ(options.opponent_rating, 2300);
  EXPECT_EQ(options.drawscore, -20);
  // Depths are kept in sixtieths of a ply, and these two fields hold one ply more than was typed:
  // (2 + 1) * 60 = 180 and (3 + 1) * 60 = 240.
  EXPECT_EQ(run(command_selective, "selective 2 3"), "null depth set to 2/3 (min/max)\n");
  EXPECT_EQ(options.null_depth_min, 180);
  EXPECT_EQ(options.null_depth_max, 240);
  // Fractions of a ply use the same scale: 0.5 * 60 = 30, and 0.25 * 60 = 15 below.
  run(command_extensions, "extensions check 0.5");
  EXPECT_EQ(options.extend_check, 30);
  run(command_extensions, "extensions check 2");
  EXPECT_EQ(options.extend_check, 60);
  run(command_extensions, "extensions m 0.25");
  EXPECT_EQ(options.extend_mate_threat, 15);
  EXPECT_EQ(options.extend_check, 60);
  EXPECT_EQ(run(command_mt, "mt 2000"),
            "ERROR - Pelkar was compiled with CPUS=1024.  mt can not exceed this value.\nmax threads set to 1024\n");
  EXPECT_EQ(options.mt, 1024);
  EXPECT_EQ(run(command_mt, "mt 0"), "parallel threads disabled.\n");
  EXPECT_EQ(run(command_smpmin, "smpmin 3"), "minimum thread depth set to 180\n");
  EXPECT_EQ(run(command_drawscore, "drawscore 25"), "draw score set to    0.25 pawns.\n");
  // A bad word prints the usage and then the mode still in force, whereas `swindle maybe` below
  // prints the usage alone.
  EXPECT_EQ(run(command_mode, "mode foo"), "usage:  mode normal|tournament\nnormal mode.\n");
  EXPECT_EQ(run(command_flag, "flag on"), "end game on time forfeits\n");
  EXPECT_EQ(run(command_show, "show b"), "show book statistics\n");
  EXPECT_EQ(run(command_swindle, "swindle maybe"), "usage:  swindle on|off\n");
  // This must come before the second rating command, whose draw score depends on options.computer
  // being set.
  run(command_computer, "computer");
  EXPECT_EQ(options.computer, 1);
  EXPECT_EQ(options.book_width, 1);
  run(command_rating, "rating 2000 2900");
  EXPECT_EQ(options.drawscore, 1) << "against a computer the draw score stays neutral";
}

TEST_F(Settings, ThreadCountAskedForDuringASearchWaitsForItsEnd) {
  interface_state.search_on_own_time = 1;
  int result;
  // Nothing is printed and options.mt stays as it was; the return code alone asks for the line to
  // be run again.
  EXPECT_EQ(run(command_mt, "mt 4", &result), "");
  interface_state.search_on_own_time = 0;
  EXPECT_EQ(result, COMMAND_RESTART_INPUT);
  EXPECT_EQ(options.mt, 0);
  // The input poll stops the search and runs the line again, now with no search.
  run(command_mt, "mt 4");
  EXPECT_EQ(options.mt, 4);
  options.mt = 0;
}

TEST_F(Settings, EvaluationCommand) {
  EXPECT_EQ(run(command_evaluation, "evaluation"), "see 'help evaluation' for details on using this command\n");
  std::string unknown = run(command_evaluation, "evaluation nosuch 5");
  // rfind with position 0 matches only at the start, so the message must come first, whatever text
  // follows it.
  EXPECT_EQ(unknown.rfind("unknown option nosuch\n", 0), 0u) << unknown;
  run(command_evaluation, "evaluation kscale 150");
  EXPECT_EQ(options.kscale, 150);
  std::string shown = run(command_evaluation, "evaluation b 50");
  EXPECT_EQ(options.bscale, 50);
  EXPECT_NE(shown.find("modified blocked_pawn values:\n"), std::string::npos) << shown;
}

TEST_F(Settings, DisplayWordsInTheirOrder) {
  EXPECT_EQ(run(command_display, "display nostats"), "don't.display statistics at end of each search.\n");
  // In 0xcf7 the bits 0x8 and 0x100 are clear and 0x1 is set, so below `n` has a bit to clear and
  // `nod` has one to set.
  EXPECT_EQ(options.display, 0xcf7u);
  std::string summary = run(command_display, "display *");
  EXPECT_EQ(summary.find("display basic search stats."), std::string::npos);
  EXPECT_NE(summary.find("display general messages.\n"), std::string::npos);
  run(command_display, "display mo");  // "mo" means movenum, not moves
  EXPECT_TRUE(options.display & 0x40);
  run(command_display, "display n");  // "n" means notime
  EXPECT_FALSE(options.display & 0x1);
  run(command_display, "display nod");  // "nod" means nodes
  EXPECT_TRUE(options.display & 0x100);
  EXPECT_EQ(run(command_output, "output foo"), "usage:  output long|short\noutput moves in short algebraic format\n");
  run(command_output, "output long");
  EXPECT_EQ(options.output, 1);
}

TEST_F(Settings, PathCommandsKeepTheirSlashes) {
  run(command_path, "bookpath=/tmp/books");
  EXPECT_STREQ(options.bookpath, "/tmp/books");
  // The parentheses group several directories and are not stored. Without the closing one, as in
  // the tbpath line below, the command is refused and the default stays.
  run(command_path, "bookpath (dir1,dir2)");
  EXPECT_STREQ(options.bookpath, "dir1,dir2");
  EXPECT_EQ(run(command_path, "tbpath (a;b"), "ERROR multiple paths must be enclosed in ( and )\n");
  EXPECT_STREQ(options.tbpath, "./TB");
  // A path of 200 characters is too long for the field, and the old value is kept rather than a
  // shortened one.
  std::string long_path = "logpath " + std::string(200, 'x');
  run(command_path, long_path.c_str());
  EXPECT_STREQ(options.logpath, ".");
}

TEST_F(Settings, PlayerLists) {
  EXPECT_EQ(run(command_list, "list GM +Fred"), "Fred added to GM list.\n");
  // Names match without regard to case, here and in find_in_player_list, which returns the index
  // of the entry or -1.
  EXPECT_EQ(run(command_list, "list GM +fred"), "Warning: fred is already in GM list.\n");
  EXPECT_EQ(find_in_player_list("GM", "FRED"), 0);
  EXPECT_EQ(run(command_list, "list SO +bob special.bin"), "bob added to special opening list.\n");
  EXPECT_EQ(run(command_list, "list SO"), "special opening list:\nbob -> special.bin\n");
  EXPECT_EQ(run(command_list, "list GM x"), "error, name must be preceeded by +/- flag.\n");
  // Removing a name that is not in the list is silent.
  EXPECT_EQ(run(command_list, "list P -nobody"), "");
  run(command_list, "list GM clear");
  EXPECT_EQ(find_in_player_list("GM", "fred"), -1);
  // bob already holds one of the 16 places, so p0 to p14 fill the list and p15 is turned away. The
  // add after the loop then meets both conditions, a known name and a full list, and prints both
  // messages in that order.
  for (int i = 0; i < 16; i++) run(command_list, ("list SO +p" + std::to_string(i) + " b").c_str());
  EXPECT_EQ(run(command_list, "list SO +p1 b"),
            "Warning: p1 is already in SO list.\nERROR!  special opening list is full at 16 entries\n");
  run(command_list, "list SO clear");
  run(command_list, "list SO -bob");
}

}  // namespace

namespace {

// Shows that sizes set by commands reach the `info` report: 1M again becomes 768K, and 64K for
// pawns becomes 48K.
TEST(SettingsProgram, InfoAfterChangingSizesAndTheTimeControl) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "hash 1M\nhashp 64K\nlevel 40 5 2\ninfo\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  const char* expected =
      "Pelkar version 19.7 QV\n"
      "hash table memory =       768K bytes.\n"
      "pawn hash table memory =   48K bytes.\n"
      "EGTB cache memory =         1M bytes.\n"
      "40 moves/5 minutes 0 seconds primary time control\n"
      "40 moves/5 minutes 0 seconds secondary time control\n"
      "increment 2 seconds.\n"
      "frequency (freq)..............1.00\n"
      "static evaluation (eval)......0.50\n"
      "learning (learn)..............1.00\n"
      "CAP (CAP score)...............0.70\n";
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

TEST(SettingsProgram, TranscriptCommands) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "echo one\necho two\necho three\nlog 2\nlog 0\nlog on\nlog off\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  // The last two lines of the transcript at that moment: the line before and `log 2` itself.
  EXPECT_NE(run.output.find("echo three\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("log 2\n"), std::string::npos) << run.output;
  // The text typed before `log off` must survive in the first transcript, since `log on` goes to a
  // new number instead of reopening it.
  EXPECT_NE(read_file(dir + "/log.001").find("echo one"), std::string::npos) << "log on never empties a transcript";
  struct stat info;
  EXPECT_EQ(stat((dir + "/log.002").c_str(), &info), 0) << "log on opened the next free number";
  EXPECT_EQ(stat((dir + "/log.001").c_str(), &info), 0);
}

TEST(SettingsProgram, LogNeverOverwritesTheFileItReads) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "log 3 log.001\nquit\n");
  EXPECT_NE(run.output.find("is the transcript being read"), std::string::npos) << run.output;
  // The refused command is itself in the transcript, which shows that the file was still being
  // written and kept its contents.
  EXPECT_NE(read_file(dir + "/log.001").find("log 3 log.001"), std::string::npos);
  run_program(dir, "", "echo a\nlog 2 tail.txt\nquit\n");
  std::string tail = read_file(dir + "/tail.txt");
  // The count covers the `log` command too, as it is recorded before the tail is copied: two lines
  // are `echo a` and the command itself, whose text with its line end is the 15 characters
  // compared below.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 2) << tail;
  EXPECT_NE(tail.find("echo a\n"), std::string::npos) << tail;
  EXPECT_EQ(tail.substr(tail.size() - 15), "log 2 tail.txt\n") << tail;
  // A write that fails is said, as for a saved game.
  ProgramRun full = run_program(dir, "", "log 2 /dev/full\nquit\n");
  // /dev/full can be opened but fails writes with a "no space" error, so the message must come
  // from checking the write and not just the open.
  EXPECT_NE(full.output.find("ERROR.  unable to write /dev/full; transcript lines not saved.\n"), std::string::npos)
      << full.output;
}

}  // namespace
