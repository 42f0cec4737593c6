#include <gtest/gtest.h>

#include "board/movegen.h"
#include "board/perft.h"
#include "board_helpers.h"

namespace {

// Every suite position to the deepest listed depth whose count stays small
// enough for the whole suite to run in a few seconds.
constexpr uint64_t LEAF_BUDGET = 1500000;

TEST(Perft, SuiteCountsMatch) {
  auto suite = read_perft_suite();
  ASSERT_GE(suite.size(), 126u);
  for (const auto& position : suite) {
    int side = set_position(position.fen);
    (void)side;
    for (size_t depth = 1; depth <= position.counts.size(); depth++) {
      if (depth > 2 && position.counts[depth - 1] > LEAF_BUDGET) break;
      EXPECT_EQ(perft_count(int(depth)), position.counts[depth - 1]) << position.fen << " depth " << depth;
    }
  }
}

}  // namespace

namespace {

TEST(Perft, DepthIsCappedByTheRoomOfTheMoveLists) {
  set_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  SearchContext* main = &main_context();
  main->move_list_bounds[1] = main->move_storage;
  EXPECT_EQ(perft_depth_limit(main, 1), MOVE_STORAGE_SIZE / MAX_POSITION_MOVES);
  main->move_list_bounds[5] = main->move_storage + MOVE_STORAGE_SIZE - MAX_POSITION_MOVES;
  EXPECT_EQ(perft_depth_limit(main, 5), 1);
  main->move_list_bounds[5] = main->move_storage + MOVE_STORAGE_SIZE - 1;
  EXPECT_EQ(perft_depth_limit(main, 5), 0);
  perft_leaf_count = 0;
  count_perft_leaves(main, 5, 3, WHITE);  // no room: counts nothing and writes nothing
  EXPECT_EQ(perft_leaf_count, 0u);
  main->move_list_bounds[64] = main->move_storage;
  EXPECT_EQ(perft_depth_limit(main, 64), 1);
  EXPECT_EQ(perft_depth_limit(main, 65), 0);
}

}  // namespace
