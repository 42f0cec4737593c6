/*
 * Runs the iterative deepening driver on small positions and checks the move, the value or the
 * depth at which it stops. The fixture resets the global settings and game record around each
 * test, sets up a position, copies the root state to ply 1 and starts the search, whose line is
 * then read from pv[0]. Other tests replace the search hooks, restrict or order the root moves, or
 * supply a suite solution. The last test runs the whole program and checks its reply to a move.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "control/commands.h"
#include "control/test_suite.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "search/hooks.h"
#include "search/iterate.h"
#include "search/root.h"
#include "test_support.h"

namespace {

// Settings, game and solutions are globals, so SetUp clears them and fills the clocks before each
// test. A test that sets its own options must do so after SetUp and before the search starts.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_search_for_tests();
    reset_settings_for_tests();
    options.display = 0;
    game = GameState{};
    solution_list = SolutionList{};
    game.clock_engine = game.clock_opponent = 100 * 6000;
  }
  void TearDown() override {
    reset_settings_for_tests();
    game = GameState{};
  }
  // Searches to a fixed depth and returns the root value. The copy to ply 1 has to follow
  // set_up_fen, because the search reads its root state from there.
  int search_to_depth(const char* fen, int depth) {
    set_up_fen(fen);
    options.sd = depth;
    main_context().ply_state[1] = main_context().ply_state[0];
    return run_deepening_iterations(game.side_to_move, 1, 0);
  }
  // Valid only after a search: it formats the first move of pv[0] against the position on the
  // board, which must still be the root.
  std::string best_move() {
    SearchContext* main = &main_context();
    return format_move_algebraic(main, main->pv[0].path[1], 1, game.side_to_move).text;
  }
};

TEST_F(Driver, FindsMateInOne) {
  int value = search_to_depth("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 3);
  EXPECT_EQ(best_move(), "Ra8#");
  // Mate values lie just under 32767, far above any material score, so the threshold needn't name
  // the exact distance.
  EXPECT_GT(value, 32000);
}

TEST_F(Driver, WinsMaterialAtSmallDepth) {
  // The queen on d5 hangs to the knight.
  search_to_depth("4k3/8/8/3q4/8/4N3/8/4K3 w - - 0 1", 4);
  EXPECT_EQ(best_move(), "Nxd5");
}

// The search reaches the input poll and the book of the layers above only through
// its hooks, so a test can put its own in their place.
int hook_polls = 0, hook_book_questions = 0;
TEST_F(Driver, ReachesInputAndBookThroughItsHooks) {
  // search_hooks is global, so the installed set is kept and put back at the end. The replacement
  // lambdas capture nothing, which is why the counters stand outside the test.
  SearchHooks installed = search_hooks;
  hook_polls = hook_book_questions = 0;
  search_hooks.input_pending = [] { return 1; };
  search_hooks.handle_input_while_searching = [](int) { hook_polls++; };
  // Returning 0 means no book move was chosen, so the search goes on and can reach the input poll.
  search_hooks.choose_book_move = [](SearchContext*, int, int) {
    hook_book_questions++;
    return 0;
  };
  // Checking every 1000 nodes instead of 10000 makes sure that a depth 6 search polls at least
  // once.
  driver.nodes_between_checks = 1000;
  search_to_depth("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 6);
  driver.nodes_between_checks = 10000;
  search_hooks = installed;
  EXPECT_EQ(hook_book_questions, 1);
  EXPECT_GT(hook_polls, 0);
}

TEST_F(Driver, SingleLegalMoveStopsAtIterationFive) {
  // With sd at 0 there is no depth limit, so the stop at iteration 5 comes from the single root
  // move.
  options.sd = 0;
  set_up_fen("7k/8/8/8/8/8/7r/K7 w - - 0 1");  // Kb1 is the only move
  main_context().ply_state[1] = main_context().ply_state[0];
  run_deepening_iterations(game.side_to_move, 1, 0);
  EXPECT_EQ(driver.root_move_count, 1);
  EXPECT_EQ(driver.iteration_depth, 5);
  EXPECT_EQ(best_move(), "Kb1");
}

// With no root move the value depends on check: the queen on f7 leaves the king unattacked, a
// draw, while on g7 it gives mate, -32767 for the side to move.
TEST_F(Driver, NoLegalMoveGivesMateOrDrawValue) {
  EXPECT_EQ(search_to_depth("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 3), game.draw_value_by_side[BLACK]);  // stalemate
  EXPECT_EQ(search_to_depth("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 3), -32767);
}

// The same position where Nxd5 wins the queen, so Kf2 can come out only if the restriction holds.
TEST_F(Driver, SearchOnlyMoveLimitsTheRoot) {
  set_up_fen("4k3/8/8/3q4/8/4N3/8/4K3 w - - 0 1");
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  PackedMove king_move = parse_move_algebraic(main, "Kf2", 0, WHITE, 1, 0);
  ASSERT_NE(king_move, 0u);
  game.search_only_move = int(king_move);
  options.sd = 3;
  run_deepening_iterations(WHITE, 1, 0);
  EXPECT_EQ(best_move(), "Kf2");
  EXPECT_EQ(game.search_only_move, 0) << "consumed by the search";
}

// Seeds the previous search's line with h3 and builds the root list without searching. The count
// stays at 20, so the move is brought to the front rather than added a second time.
TEST_F(Driver, PreviousBestMoveLeadsTheRootList) {
  set_up_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  PackedMove move = parse_move_algebraic(main, "h3", 0, WHITE, 1, 0);
  game.last_principal_line.path[1] = move;
  game.last_principal_line.pathl = 1;
  build_root_candidates(WHITE);
  EXPECT_EQ(driver.root_move_count, 20);
  EXPECT_EQ(driver.root_list[0].move, move);
}

TEST_F(Driver, TestSuiteSolutionEndsTheSearch) {
  set_up_fen("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  solution_list.solution_moves[0] = parse_move_algebraic(main, "Ra8", 0, WHITE, 1, 0);
  solution_list.solution_count = 1;
  // Two iterations that agree with the solution are enough to stop; sd 20 is only a ceiling, so a
  // driver that ignored the solution would go deeper than 3.
  options.exitcnt = 2;
  options.sd = 20;
  run_deepening_iterations(WHITE, 1, 0);
  EXPECT_LE(driver.iteration_depth, 3) << "two iterations in a row with the solution end it";
}

}  // namespace

namespace {

TEST(DriverProgram, AnswersAMoveWithItsLineAtTheConsole) {
  std::string dir = make_temporary_directory();
  ProgramRun run = run_program(dir, "", "noise 0\nsd 4\ne4\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  // The end of iteration 4 shows a line, then the engine plays its first move.
  EXPECT_NE(run.output.find("                4->"), std::string::npos) << run.output;
  size_t played = run.output.find("Black(1): ");
  ASSERT_NE(played, std::string::npos) << run.output;
  // "Black(1): " is 10 characters long, so the move starts at played + 10 and runs to the next
  // space.
  std::string move = run.output.substr(played + 10, run.output.find(' ', played + 10) - played - 10);
  // The engine ran as a separate program, so the position after e4 is set up again here. Any reply
  // that parses as a Black move is accepted.
  set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_NE(parse_move_algebraic(&main_context(), move.c_str(), 0, BLACK, 1, 0), 0u) << move;
}

}  // namespace
