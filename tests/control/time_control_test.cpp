/*
 * Checks how the clock commands turn their text into fields of the global game and options, and
 * how a finished move is charged to a clock. Handlers are run directly on a command line, and the
 * results are read back from those globals, which the fixture clears around each test. Stored
 * times are in hundredths of a second, while the units of the arguments differ by command: 5
 * minutes in `level 40 5 0` are stored as 30000.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "control/commands.h"
#include "control/time_control.h"
#include "core/state.h"
#include "test_support.h"

namespace {

// Hands back the handler's own result, which run_command_handler stores through the pointer. Most
// checks ignore it and look at the globals.
int run(int (*handler)(SearchContext*), const char* line) {
  int result = 0;
  run_command_handler(handler, line, &result);
  return result;
}

// Clears game and settings both before and after a test, so neither an earlier test nor a later
// one in the same process sees a changed clock. A test that changes interface_state puts those
// fields back itself.
class TimeControl : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_engine_for_tests();
    game = GameState{};
    reset_settings_for_tests();
    options.display = 0;
  }
  void TearDown() override {
    game = GameState{};
    reset_settings_for_tests();
  }
};

TEST_F(TimeControl, LevelSetsBothControlsAndClocks) {
  run(command_level, "level 40 5 0");
  EXPECT_EQ(game.control_moves, 40);
  EXPECT_EQ(game.control_moves_secondary, 40);
  EXPECT_EQ(game.moves_to_go, 40);
  EXPECT_EQ(game.control_time, 30000);
  EXPECT_EQ(game.clock_engine, 30000);
  EXPECT_EQ(game.clock_opponent, 30000);
  EXPECT_EQ(game.control_type, 0);
  // Zero moves means one control for the whole game, stored as 1000 moves with control_type 1. The
  // increment is given in seconds, so 12 becomes 1200, and it is not added to the 2 minutes in
  // control_time.
  run(command_level, "level 0 2 12");
  EXPECT_EQ(game.control_type, 1);
  EXPECT_EQ(game.control_moves, 1000);
  EXPECT_EQ(game.control_increment, 1200);
  EXPECT_EQ(game.control_time, 12000);
  // With a colon the base time is minutes and seconds: 0:30 is 30 seconds, or 3000.
  run(command_level, "level 40 0:30 0");
  EXPECT_EQ(game.control_moves, 40);
  EXPECT_EQ(game.control_time, 3000);
  run(command_level, "level 0 0:10 0.5");
  EXPECT_EQ(game.control_time, 1000);
  EXPECT_EQ(game.control_increment, 50);
  EXPECT_EQ(game.control_type, 1);
}

TEST_F(TimeControl, ConsoleTimeControls) {
  // 60 moves in 30 minutes, then "sd" with 30 minutes more: the second control gets 1000 moves,
  // and control_type becomes 2.
  run(command_time, "time 60/30/sd/30");
  EXPECT_EQ(game.control_type, 2);
  EXPECT_EQ(game.control_moves, 60);
  EXPECT_EQ(game.control_time, 180000);
  EXPECT_EQ(game.control_moves_secondary, 1000);
  EXPECT_EQ(game.control_time_secondary, 180000);
  EXPECT_EQ(options.surplus, 30000);
  // Without arguments the command uses 60 moves in 30 minutes and refills both clocks, which the
  // leftover 5 makes visible.
  game = GameState{};
  game.clock_engine = 5;
  run(command_time, "time");
  EXPECT_EQ(game.control_moves, 60);
  EXPECT_EQ(game.clock_engine, 180000);
  EXPECT_EQ(game.clock_opponent, 180000);
  run(command_time, "time cpu");
  EXPECT_EQ(options.use_elapsed_time, 0);
  run(command_time, "time 40 10 20 5 3");
  EXPECT_EQ(game.control_moves_secondary, 20);
  EXPECT_EQ(game.control_time_secondary, 30000);
  EXPECT_EQ(game.control_increment, 300);
  // A time control cannot be changed while the engine searches on its own time; the handler
  // answers COMMAND_BUSY.
  interface_state.search_on_own_time = 1;
  EXPECT_EQ(run(command_time, "time 40 10"), COMMAND_BUSY);
  interface_state.search_on_own_time = 0;
  // In xboard mode the number is a clock reading already in hundredths, so 4321 is stored
  // unchanged. Readings below zero are stored as 0.
  interface_state.xboard_mode = 1;
  run(command_time, "time 4321");
  EXPECT_EQ(game.clock_engine, 4321);
  run(command_time, "time -250");
  EXPECT_EQ(game.clock_engine, 0);
  run(command_otime, "otime -3");
  EXPECT_EQ(game.clock_opponent, 0);
  interface_state.xboard_mode = 0;
}

TEST_F(TimeControl, ClockTextsAndOperatorTime) {
  EXPECT_EQ(parse_clock_time("1:30"), 90);
  EXPECT_EQ(parse_clock_time("45"), 45);
  EXPECT_EQ(parse_clock_time("1:02:03"), 3723);
  // The clock command reads hours and minutes: 1:30 is 90 minutes, 90 * 6000 = 540000. The same
  // text given to `operator` below means 90 seconds, or 9000.
  run(command_clock, "clock 1:30 45");
  EXPECT_EQ(game.clock_engine, 540000);
  EXPECT_EQ(game.clock_opponent, 270000);
  EXPECT_STREQ(format_hours_minutes(540000), "  1:30");
  EXPECT_STREQ(format_hours_minutes(270000), "  0:45");
  run(command_operator, "operator 1:30");
  EXPECT_EQ(options.operator_time, 9000);
  run(command_clock, "clock 0");
  EXPECT_EQ(options.operator_time, 0);  // less time left than the reserve
  run(command_st, "st 2.5");
  EXPECT_EQ(options.st, 250);
  // Values outside the range are cut to the limits of -50 and 50.
  run(command_usage, "usage 80");
  EXPECT_EQ(options.usage, 50);
  run(command_usage, "usage -80");
  EXPECT_EQ(options.usage, -50);
  run(command_sn, "sn 1000");
  EXPECT_EQ(options.sn, 1000);
  EXPECT_EQ(options.ponder, 0);
  run(command_surplus, "surplus 2");
  EXPECT_EQ(options.surplus, 12000);
  run(command_timeleft, "timeleft 10 20");
  EXPECT_EQ(game.clock_engine, 1000);  // the engine plays White
  EXPECT_EQ(game.clock_opponent, 2000);
}

TEST_F(TimeControl, ChargingClocksAndReachingTheControl) {
  run(command_level, "level 60 30 0");
  // One move short of the control, so the next engine move reaches it: both clocks gain the
  // secondary 90000, and the count restarts at 30. The second argument picks the clock to charge,
  // 0 for the engine and 1 for the opponent.
  game.moves_to_go = 1;
  game.control_time_secondary = 90000;
  game.control_moves_secondary = 30;
  update_clock_after_move(1000, 0);
  EXPECT_EQ(game.moves_to_go, 30);
  EXPECT_EQ(game.clock_engine, 180000 - 1000 + 90000);
  EXPECT_EQ(game.clock_opponent, 180000 + 90000);
  update_clock_after_move(10000000, 1);  // more than is left: the clock stops at 0
  EXPECT_EQ(game.clock_opponent, 0);
  // The increment goes to the side that moved, after its time is taken off: 269000 - 100 + 200 =
  // 269100.
  game.control_increment = 200;
  update_clock_after_move(100, 0);
  EXPECT_EQ(game.clock_engine, 180000 - 1000 + 90000 - 100 + 200);
  EXPECT_EQ(game.moves_to_go, 29);
}

// Each line lacks an argument its command needs, so the fields must equal the copy taken
// beforehand.
TEST_F(TimeControl, MissingArgumentsChangeNothing) {
  GameState before = game;
  run(command_level, "level 40 5");
  run(command_settc, "settc 10");
  run(command_timeleft, "timeleft 1");
  EXPECT_EQ(game.control_moves, before.control_moves);
  EXPECT_EQ(game.clock_engine, before.clock_engine);
  EXPECT_EQ(game.moves_to_go, before.moves_to_go);
}

}  // namespace
