#include <gtest/gtest.h>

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
