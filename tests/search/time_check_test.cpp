/*
 * Checks how search time is allocated and when a search must stop, against worked numbers in
 * hundredths of a second. The tests write their inputs straight into the global game, options,
 * driver and interface_state, call one function and read the result, so a value left over from an
 * earlier step can change a later one. The first fixture resets that shared state around a test;
 * the derived one adds a search in progress and shifts the time base instead of waiting. Inside
 * the stop-rule test the steps build on one another and must keep their order.
 */
#include <gtest/gtest.h>

#include "core/state.h"
#include "search/root.h"
#include "search/time_check.h"
#include "test_support.h"

namespace {

class TimeAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_engine_for_tests();
    game = GameState{};
    reset_settings_for_tests();
    options.display = 0;  // keep the plan lines off the test output
    driver.easy_move = 0;
    // The kind of search, which an earlier test's search may have left set.
    interface_state.search_on_own_time = 0;
    interface_state.ponder_search_running = 0;
    interface_state.analyzing = 0;
    interface_state.annotating = 0;
    interface_state.book_search_active = 0;
  }
  void TearDown() override {
    game = GameState{};
    reset_settings_for_tests();
  }
};

TEST_F(TimeAllocation, TargetsAndLimitsFromTheControl) {
  struct Case {
    const char* what;
    // With 30 moves to go, 300000 on the clock gives a target of 300000 / 30 = 10000 and a hard
    // limit of seven times that. Ponder off lowers the target to three quarters and usage 50
    // raises it by half, while the hard limit stays at 70000.
    int type, control_moves, control_time, moves_to_go, own, opponent, increment, ponder, usage;
    int target, hard;
  } cases[] = {
      // 40 moves in 100 minutes, 30 to go, 50 minutes each.
      {"moves in time", 0, 40, 600000, 30, 300000, 300000, 0, 1, 0, 10000, 70000},
      // Sudden death with 3 s increment: a 35th of the clock plus the increment, from 30 s
      // left replaced by the increment, under 15 s by half of it.
      {"sudden death 12 min", 1, 1000, 0, 1, 72000, 72000, 300, 1, 0, 2357, 16499},
      {"sudden death 30 s", 1, 1000, 0, 1, 3000, 3000, 300, 1, 0, 385, 1135},
      {"sudden death 20 s", 1, 1000, 0, 1, 2000, 2000, 300, 1, 0, 300, 800},
      {"sudden death 10 s", 1, 1000, 0, 1, 1000, 1000, 300, 1, 0, 150, 400},
      {"sudden death no increment", 1, 1000, 0, 1, 60000, 60000, 0, 1, 0, 1500, 10500},
      {"ponder off", 0, 40, 600000, 30, 300000, 300000, 0, 0, 0, 7500, 70000},
      {"usage 50", 0, 40, 600000, 30, 300000, 300000, 0, 1, 50, 15000, 70000},
      // Opponent has ten times the time: divided by 24 (factor 8).
      {"behind on time", 0, 40, 600000, 30, 30000, 300000, 0, 1, 0, 41, 7000},
  };
  for (const Case& c : cases) {
    game.control_type = c.type;
    game.control_moves = c.control_moves;
    game.control_time = c.control_time;
    game.moves_to_go = c.moves_to_go;
    game.clock_engine = c.own;
    game.clock_opponent = c.opponent;
    game.control_increment = c.increment;
    // Held constant, so that the rows differ only through the columns of the table.
    game.moves_since_book = 10;
    options.ponder = c.ponder;
    options.usage = c.usage;
    allocate_search_time(1);
    // The 12-minute row is 72000 / 35 = 2057 plus 300, and seven times 2357 is 16499. In the three
    // shortest rows the hard limit equals the target plus a quarter of the clock: 385 + 750 =
    // 1135.
    EXPECT_EQ(game.target_time, c.target) << c.what;
    EXPECT_EQ(game.hard_time_limit, c.hard) << c.what;
  }
}

// A fixed time per move leaves the interface a margin: the move is sent inside it.
TEST_F(TimeAllocation, FixedTimeAndPonderChoice) {
  struct Case {
    // The margin is a tenth of st, at least 1 and at most 100: 250 loses 25, 3000 loses 100 and 5
    // loses 1. The ponder choice gets a tenth of the resulting target and three times that as its
    // limit. For st 5 that tenth is 4 / 10 = 0, so the target is raised to 1 while the limit stays
    // 0.
    int st, target, hard, ponder_target, ponder_hard;
  } cases[] = {
      {100, 90, 90, 9, 27},
      {250, 225, 225, 22, 66},
      {3000, 2900, 2900, 290, 870},
      {5, 4, 4, 1, 0},
      {60000, 59900, 59900, 5990, 17970},
  };
  for (const Case& c : cases) {
    options.st = c.st;
    allocate_search_time(1);
    EXPECT_EQ(game.target_time, c.target) << c.st;
    EXPECT_EQ(game.hard_time_limit, c.hard) << c.st;
    // Writes the same two fields as the call above, so the first pair must be checked before this.
    allocate_search_time(TIME_KIND_PONDER_CHOICE);
    EXPECT_EQ(game.target_time, c.ponder_target) << c.st;
    EXPECT_EQ(game.hard_time_limit, c.ponder_hard) << c.st;
  }
}

TEST_F(TimeAllocation, TimeTexts) {
  EXPECT_STREQ(time_to_text(0), "  0.00");
  EXPECT_STREQ(time_to_text(5999), " 59.99");
  EXPECT_STREQ(time_to_text(6000), "  1:00");
  // 754321 hundredths are 7543 whole seconds, which is 125 minutes and 43 seconds; the fraction is
  // dropped.
  EXPECT_STREQ(time_to_text(754321), "125:43");
  EXPECT_STREQ(format_clock(250), "2.50");
  EXPECT_STREQ(format_clock(12345), "2:03");
}

class TimeCheck : public TimeAllocation {
 protected:
  // Moves the start of the search back by cs, so a test needs no sleep. The real clock keeps
  // running, so the elapsed time can only be slightly more than cs.
  void set_elapsed(int cs) { driver.search_time_base = clock_centiseconds(1) - uint32_t(cs); }
  void SetUp() override {
    TimeAllocation::SetUp();
    driver.root_move_count = 3;
    for (int i = 0; i < 3; i++) driver.root_list[i] = RootListEntry{0, PackedMove(i + 1), ROOT_SEARCHED};
    driver.iteration_depth = 6;
    // Equal values mean that the score has held since the last iteration; the stop test lowers the
    // first to model a drop.
    driver.root_best_value = driver.last_root_value = 10;
    driver.root_alpha = -100;
    game.target_time = 1000;
    game.hard_time_limit = 5000;
    game.clock_engine = 100000;
    // Far beyond the elapsed times used in these tests.
    driver.progress_reprint_time = 1u << 30;
  }
};

TEST_F(TimeCheck, StopRulesInOrder) {
  SearchContext* context = &main_context();
  context->nodes = 0;
  set_elapsed(500);
  EXPECT_EQ(decide_time_is_up(context, 0), 0) << "before the target";
  set_elapsed(1500);
  EXPECT_EQ(decide_time_is_up(context, 0), 0) << "value holds, before twice the target: interior nodes go on";
  EXPECT_EQ(decide_time_is_up(context, 1), 1) << "but the root picker stops";
  set_elapsed(2100);
  EXPECT_EQ(decide_time_is_up(context, 0), 1) << "past twice the target";
  set_elapsed(6000);
  EXPECT_EQ(decide_time_is_up(context, 0), 1) << "past the hard limit";
  driver.iteration_depth = 2;
  EXPECT_EQ(decide_time_is_up(context, 0), 0) << "never before iteration 3";
  driver.iteration_depth = 6;
  interface_state.analyzing = 1;
  EXPECT_EQ(decide_time_is_up(context, 0), 0) << "no limit while analysing";
  interface_state.analyzing = 0;
  driver.root_best_value = -200;  // dropped far: goes on to seven times the target
  set_elapsed(3000);
  // The value fell by 210, so 3000 is below both seven times the target and the hard limit of
  // 5000. Even the root picker goes on, which shows that the next two stops come from their own
  // rules and not from time.
  EXPECT_EQ(decide_time_is_up(context, 1), 0);
  options.sn = 5;
  context->nodes = 6;
  EXPECT_EQ(decide_time_is_up(context, 0), 1) << "node limit";
  options.sn = 0;
  driver.root_move_count = 1;
  EXPECT_EQ(decide_time_is_up(context, 0), 1) << "a single root move past iteration 4";
  // The fixtures do not set this count themselves, so it is put back here.
  context->nodes = 0;
}

TEST_F(TimeCheck, EasyMoveStopsAfterAThird) {
  driver.easy_move = 1;
  set_elapsed(340);
  // A third of 1000 is 333, so 340 is past it although far below the target.
  EXPECT_EQ(decide_time_is_up(&main_context(), 0), 1);
  game.target_time = 90;  // targets of a second or less are not cut short
  set_elapsed(40);
  // 40 is past a third of 90 but below 90 itself, so only the easy-move rule could have stopped
  // here.
  EXPECT_EQ(decide_time_is_up(&main_context(), 0), 0);
}

}  // namespace
