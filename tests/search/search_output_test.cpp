/*
 * Checks the exact text that the search prints: scores, principal lines and the commentary for an
 * interface or server. The fixture puts the options, game and driver into a known state and builds
 * lines from SAN by playing them on the main context; the tests then capture what the printing
 * functions write. Scores go in from the view of the side passed along and come out from White's.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include <cstring>

#include "board/make_move.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/position.h"
#include "control/commands.h"
#include "core/state.h"
#include "search/root.h"
#include "search/search_output.h"
#include "test_support.h"

namespace {

// Mate scores count down from 32768 in half moves: 32768 - 6 is three moves away and prints as
// Mat03, while 32766 is a mate in one and prints as Mate. The padded form has no plus sign on
// ordinary scores; the plain form does.
TEST(ScoreTexts, FromWhitesSide) {
  struct {
    int value, side;
    const char* padded;
    const char* plain;
  } cases[] = {
      {150, BLACK, "  -1.50", "-1.50"},
      {150, WHITE, "   1.50", "+1.50"},
      {0, WHITE, "   0.00", "+0.00"},
      {32766, WHITE, "   Mate", "Mate"},
      {32766, BLACK, "  -Mate", "-Mate"},
      {-32767, WHITE, "  -Mate", "-Mate"},
      {32768 - 6, WHITE, "  Mat03", "Mat03"},
      {32768 - 6, BLACK, " -Mat03", "-Mat03"},
      {-(32768 - 6), WHITE, " -Mat03", "-Mat03"},
      {32769, WHITE, " +infnty", "+infnty"},
      {-32769, WHITE, " -infnty", "-infnty"},
  };
  for (auto& c : cases) {
    EXPECT_STREQ(format_score_text(c.value, c.side), c.padded) << c.value << " " << c.side;
    EXPECT_STREQ(format_score(c.value, c.side), c.plain) << c.value << " " << c.side;
  }
}

class PrincipalLineOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_engine_for_tests();
    reset_settings_for_tests();
    game = GameState{};
    driver.noise_passed = 1;
    driver.iteration_depth = 7;
    driver.root_move_count = 0;
  }
  void TearDown() override {
    reset_settings_for_tests();
    game = GameState{};
  }
  // A line of legal moves from the start position, given in SAN.
  PrincipalLine line_of(std::initializer_list<const char*> moves) {
    SearchContext* main = &main_context();
    PrincipalLine line{};
    int side = WHITE, ply = 1;
    main->ply_state[1] = main->ply_state[0];
    for (const char* text : moves) {
      PackedMove m = parse_move_algebraic(main, text, ply, side, 1, 0);
      // An ASSERT cannot stand here: it returns without a value, and this function has to return
      // the line.
      EXPECT_NE(m, 0u) << text;
      line.path[ply] = m;
      apply_move(main, ply, m, side);
      side ^= 1;
      ply++;
    }
    // Undone from the last move back. side names the player to move next, so it is flipped first:
    // after three moves it is Black, and the third move was White's.
    for (int p = ply - 1; p >= 1; p--) {
      side ^= 1;
      retract_move(main, p, line.path[p], side);
    }
    line.pathl = uint8_t(ply - 1);
    return line;
  }
};

TEST_F(PrincipalLineOutput, LongLinesWrapAtBlanksWithIndentedContinuations) {
  PrincipalLine line = line_of({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O", "Be7", "Re1", "b5"});
  BoardState before = main_context().position;
  std::string out = capture_output(
      [&] { print_principal_line(&main_context(), COMMENTARY_ITERATION_END, WHITE, 1234, 35, &line); });
  EXPECT_EQ(out,
            "                7->  12.34   0.35   1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4\n"
            "                                    Nf6 5. O-O Be7 6. Re1 b5\n");
  // The stored text stays in one piece; only the printed form is wrapped.
  EXPECT_STREQ(game.commentary_line_text, " 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5");
  EXPECT_EQ(std::memcmp(&before, &main_context().position, sizeof before), 0) << "the moves are taken back";
}

TEST_F(PrincipalLineOutput, NewBestMoveFormAndNoiseRule) {
  PrincipalLine line = line_of({"d4"});
  // Without this flag the move numbers go, so d4 stands with no 1. in front.
  options.display &= ~DISPLAY_MOVENUM;
  std::string out = capture_output(
      [&] { print_principal_line(&main_context(), COMMENTARY_NEW_BEST, WHITE, 50, -20, &line); });
  EXPECT_EQ(out, "                7     0.50  -0.20   d4\n");
  // Both conditions are needed for silence: the noise mark is off and 10 nodes are far below the
  // limit of 1000000.
  driver.noise_passed = 0;
  options.noise = 1000000;
  main_context().nodes = 10;
  out = capture_output([&] { print_principal_line(&main_context(), COMMENTARY_NEW_BEST, WHITE, 50, -20, &line); });
  EXPECT_EQ(out, "") << "a new best move before enough nodes is not shown";
}

TEST_F(PrincipalLineOutput, PostLineForTheInterface) {
  options.post = 1;
  std::string out = capture_output(
      [] { send_server_commentary(COMMENTARY_ITERATION_END, BLACK, 9, 345, 120, 123456, 0, 0, " e4 e5 Nf3"); });
  EXPECT_EQ(out, "\t 9   -120     345 123456 e4 e5 Nf3\n");
  options.kibitz = 5;
  out = capture_output(
      [] { send_server_commentary(COMMENTARY_ITERATION_END, WHITE, 9, 345, 120, 123456, 0, 0, "e4"); });
  // The speed is 123456 nodes in 3.45 seconds, about 35784 a second, cut to 35K/s.
  EXPECT_EQ(out, "kibitz d9-> 35K/s 3.45 +1.20 e4 \n\t 9    120     345 123456 e4\n");
  out = capture_output([] { send_server_commentary(COMMENTARY_NEW_BEST, WHITE, 9, 345, 120, 123456, 0, 0, "e4"); });
  EXPECT_EQ(out, "\t 9    120     345 123456 e4\n") << "kind 6 needs level 6";
}

}  // namespace
