#include <gtest/gtest.h>

#include "search/exchange.h"
#include "search_fixture.h"
#include "test_support.h"

namespace {

int square(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

TEST(ExchangeEvaluation, ClassicExchangesAndXrays) {
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    int expected;
  };
  const Case cases[] = {
      // Queen takes a pawn that a pawn defends.
      {"4k3/8/3p4/4p3/8/8/4Q3/4K3 w - - 0 1", "e2", "e5", -800},
      // Rook takes a rook defended only by a bishop.
      {"k7/8/3b4/4r3/8/8/8/K3R3 w - - 0 1", "e1", "e5", 0},
      // ... with a second rook behind the first: the x-rayed rook retakes the bishop.
      {"k7/8/3b4/4r3/8/8/4R3/K3R3 w - - 0 1", "e2", "e5", 300},
      // Pawn takes a knight that a pawn defends.
      {"4k3/8/5p2/4n3/3P4/8/8/4K3 w - - 0 1", "d4", "e5", 200},
      // The king recaptures last and alone.
      {"8/8/4k3/4p3/8/8/8/K3R3 w - - 0 1", "e1", "e5", -400},
      // The king may not recapture when a rook stands behind the capturer.
      {"8/8/4k3/4p3/8/8/4R3/K3R3 w - - 0 1", "e2", "e5", 100},
      // An enemy queen hidden behind the capturing bishop joins the exchange.
      {"4k3/8/8/4p3/8/8/1B5K/q7 w - - 0 1", "b2", "e5", -200},
      // A queen behind its bishop backs it up on the diagonal.
      {"4k3/8/5p2/4n3/8/8/1B6/Q3K3 w - - 0 1", "b2", "e5", 100},
      // X-rays behind a later capturer. A knight takes, a rook retakes and the rook behind it
      // backs it up against the second knight.
      {"k3r3/4r3/8/4p3/2N5/5N2/8/6K1 w - - 0 1", "f3", "e5", 0},
      // The capturing side's second rook comes through behind its first, the third capturer.
      {"8/3n3k/2n5/4p3/8/5N2/4R3/4R1K1 w - - 0 1", "f3", "e5", -100},
      // ... and on the diagonal: a queen behind the bishop.
      {"8/3n3k/2n5/4p3/8/2B2N2/1Q6/6K1 w - - 0 1", "f3", "e5", 100},
      // Black captures: the side making the capture is Black.
      {"4k3/8/8/8/4r3/8/4P3/4K3 b - - 0 1", "e4", "e2", 100 - 500},
      // A queen promotion onto a safe empty square, and onto a guarded one.
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7", "a8", 0},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7", "a8", -100},
  };
  prepare_engine_for_tests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    int wtm = load_test_position(c.fen);
    EXPECT_EQ(estimate_exchange_gain(&main_context(), square(c.from), square(c.to), wtm), c.expected);
  }
}

}  // namespace
