/*
 * Drives the root move picker and the best-move recorder directly on a hand-filled
 * driver.root_list, without running a search. Both tests load a bare king and pawn position and
 * share the global driver and the main context, so each sets the root fields it relies on before
 * the call. The picker hands out moves through current_move[1], and the recorder takes its move
 * from the same slot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/state.h"
#include "search/iterate.h"
#include "search/root.h"
#include "search_fixture.h"
#include "test_support.h"

namespace {

std::vector<PackedMove> take_all_root_moves(SearchContext* context) {
  std::vector<PackedMove> taken;
  while (select_unsearched_root_move(context, context, 1) == PHASE_ROOT_LIST) taken.push_back(context->current_move[1]);
  return taken;
}

TEST(RootMoves, SelectionHonoursTheOnlyAndExcludedMove) {
  load_test_position("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  SearchContext* context = &main_context();
  interface_state.analyzing = 1;
  driver.iteration_depth = 1;
  driver.root_alpha = -32769;
  driver.root_best_value = 0;  // the first move beat alpha
  const PackedMove a = make_move(12, 20, PIECE_PAWN), b = make_move(12, 28, PIECE_PAWN),
                   c = make_move(4, 3, PIECE_KING);
  struct Case {
    int only;
    std::vector<PackedMove> expected;
  };
  // Squares count from a1 = 0, so a is e2e3 (12 to 20), b is e2e4 and c is e1d1. Zero filters
  // nothing, the move's own number keeps b alone, and its negative drops b and leaves a, c.
  const Case cases[] = {{0, {a, b, c}}, {int(b), {b}}, {-int(b), {a, c}}};
  for (const Case& t : cases) {
    driver.root_move_count = 3;
    driver.root_list[0] = {0, a, 0};
    driver.root_list[1] = {0, b, 0};
    driver.root_list[2] = {0, c, 0};
    game.search_only_move = t.only;
    EXPECT_EQ(take_all_root_moves(context), t.expected) << t.only;
  }
  game.search_only_move = 0;

  // The first move failed low: the pass ends so that it is repeated with a lower alpha.
  driver.root_list[0].status = ROOT_SEARCHED;
  driver.root_list[1].status = driver.root_list[2].status = 0;
  // A best value equal to alpha means that no root move has raised the score; the cases above had
  // 0 against -32769.
  driver.root_alpha = driver.root_best_value = 17;
  EXPECT_EQ(select_unsearched_root_move(context, context, 1), 0);
  driver.root_list[0].status |= ROOT_FAILED_HIGH;
  EXPECT_EQ(select_unsearched_root_move(context, context, 1), PHASE_ROOT_LIST);
  EXPECT_EQ(context->current_move[1], b);
}

TEST(RootMoves, NewBestMovesToTheFront) {
  load_test_position("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  SearchContext* context = &main_context();
  const PackedMove a = make_move(12, 20, PIECE_PAWN), b = make_move(12, 28, PIECE_PAWN),
                   c = make_move(4, 3, PIECE_KING);
  driver.root_move_count = 3;
  driver.root_list[0] = {5, a, 0};
  driver.root_list[1] = {6, b, 0};
  driver.root_list[2] = {7, c, 0};
  stop_flags.stop_all_searches = 0;
  driver.easy_move = 1;
  context->current_move[1] = c;
  context->pv[1].path[1] = a;  // a fail high leaves only the move itself as the line
  record_new_root_best(context, 50, 40);
  EXPECT_EQ(driver.root_list[0].move, c);
  // a and b move down one place in their old order; an exchange of c with a would give c, b, a.
  EXPECT_EQ(driver.root_list[1].move, a);
  EXPECT_EQ(driver.root_list[2].move, b);
  EXPECT_EQ(driver.easy_move, 0);
  EXPECT_EQ(context->pv[0].path[1], c);
  EXPECT_EQ(context->pv[0].pathl, 1);
}

}  // namespace
