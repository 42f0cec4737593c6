// Mutated FEN records and move texts, many thousands of them: a record is set
// up whole and legal or refused with the old position kept, and a text is read
// as a legal move that prints back the same or as no move at all.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/legality.h"
#include "board/notation.h"
#include "board/position.h"
#include "board_helpers.h"
#include "control/game_record.h"
#include "core/state.h"
#include "test_support.h"

namespace {

const char* const SEED_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K2R w K d6 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k2Q/8/1Q1N4/6Q1/5b2/8/8/4K3 b - -",
    "1Q1bQ1QK/n3rrn1/bq6/NN3Q2/1Q1q2qN/1RR2qB1/pB1pN1r1/1b1RRrk1 b",
    "k7/4P3/8/8/8/8/8/4K3 w - -",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 12 40",
};

bool same_position(const BoardState& a, const BoardState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Fuzz, MutatedFenRecordsAreSetUpLegalOrRefusedWhole) {
  SearchContext* main = prepare_engine_for_tests();
  std::mt19937 random(20261222);
  int accepted = 0, refused = 0;
  const int rounds = fuzz_rounds(10000);
  for (int round = 0; round < rounds; round++) {
    std::string fen = SEED_FENS[random() % (sizeof SEED_FENS / sizeof *SEED_FENS)];
    for (int n = 1 + int(random() % 4); n > 0; n--) fen = mutate_text(fen, random);
    set_position("4k3/8/8/8/8/8/8/4K3 b - -");
    const BoardState before = main->position;
    SetUpResult result = SETUP_REFUSED;
    capture_output([&] {
      result = setup_position_from_text(fen.c_str());
      reset_game_state(main, RESET_FOR_FEN, result);
    });
    if (result == SETUP_REFUSED) {
      refused++;
      ASSERT_TRUE(same_position(before, main->position)) << fen;
      ASSERT_EQ(game.side_to_move, BLACK) << fen;
      continue;
    }
    accepted++;
    ASSERT_EQ(result, SETUP_FROM_TEXT) << fen;
    ASSERT_EQ(capture_output([&] { EXPECT_EQ(count_board_state_faults(main, 0), 0); }), "") << fen;
    ASSERT_EQ(find_position_fault(main->position.board, game.side_to_move), nullptr) << fen;
    main->ply_state[1] = main->ply_state[0];
    // Walking two plies makes and takes back every move: nothing may break.
    perft_count(2);
    ASSERT_TRUE(capture_output([&] { count_board_state_faults(main, 0); }).empty()) << fen;
  }
  // Both outcomes are met often, so the loop tests what it claims to.
  EXPECT_GT(accepted, rounds / 50);
  EXPECT_GT(refused, rounds / 4);
}

TEST(Fuzz, MutatedMoveTextsAreLegalMovesOrNone) {
  SearchContext* main = prepare_engine_for_tests();
  std::mt19937 random(4242);
  const int rounds = fuzz_rounds(10000);
  int read = 0;
  for (int round = 0; round < rounds; round++) {
    int side = set_position(SEED_FENS[random() % 4]);
    std::vector<PackedMove> legal = legal_moves(main, 0, side);
    ASSERT_FALSE(legal.empty());
    PackedMove source = legal[random() % legal.size()];
    std::string text = format_move_algebraic(main, source, 0, side).text;
    for (int n = 1 + int(random() % 3); n > 0; n--) text = mutate_text(text, random);
    PackedMove move = parse_move_algebraic(main, text.c_str(), 0, side, 1, 0);
    if (!move) continue;
    read++;
    bool is_legal = false;
    for (PackedMove m : legal) is_legal |= m == move;
    ASSERT_TRUE(is_legal) << text;
    std::string printed = format_move_algebraic(main, move, 0, side).text;
    ASSERT_EQ(parse_move_algebraic(main, printed.c_str(), 0, side, 1, 0), move) << text << " -> " << printed;
  }
  EXPECT_GT(read, rounds / 50);
}

}  // namespace
