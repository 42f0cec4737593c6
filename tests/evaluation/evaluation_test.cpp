#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "board/tables.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/king_safety.h"
#include "evaluation/pawns.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
#include "evaluation/square_tables.h"
#include "evaluation_helpers.h"
#include "search/hash_table.h"
#include "test_support.h"

namespace {

// Silences the set-up's messages and restores the settings a test touches.
struct QuietSettings {
  EngineOptions saved_options = options;
  SearchGlobals saved_globals = search_globals;
  QuietSettings() { options.display = 0; }
  ~QuietSettings() {
    options = saved_options;
    search_globals = saved_globals;
    game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  }
};

int white_view(const std::string& fen, int root_side = WHITE) {
  int v = evaluate_fen(fen, root_side);
  return game.side_to_move ? v : -v;
}

}  // namespace

TEST(Evaluation, DrawishMaterial) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  struct Case {
    const char* fen;
    bool white_can_win;  // whether the pawnless score keeps its full size
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/2B1K3 w - -", false},     // a lone bishop
      {"4k3/8/8/8/8/8/8/1N2KN2 w - -", false},    // two knights
      {"4k3/8/8/4n3/8/8/8/2B1KB2 w - -", true},   // two bishops against a knight
      {"4k3/8/8/4b3/8/8/8/2B1KN2 w - -", false},  // bishop and knight against a bishop
      {"4k3/8/8/4b3/8/8/8/1N2KN2 w - -", false},  // two knights against a bishop
      {"4k3/8/8/4b3/8/8/8/2B1KB2 w - -", false},  // two bishops against a bishop
      {"4k3/8/8/8/8/8/8/4K2R w - -", true},       // a rook
      {"4k3/8/8/4b3/8/8/8/4K2R w - -", false},    // rook against bishop
      {"4k3/8/8/8/8/8/8/2B1KB2 w - -", true},     // two bishops
  };
  for (const Case& c : cases) {
    int score = white_view(c.fen);
    SearchContext* main = &main_context();
    int full = score_material_imbalance(main) + score_mating_drive(main);
    EXPECT_EQ(score, c.white_can_win ? full : full >> 2) << c.fen;
  }
  // King against king; king and bishop: (300 + drive) / 4 with the drive 90 - 15*7 + 45.
  EXPECT_EQ(white_view("4k3/8/8/8/8/8/8/4K3 w - -"), 0);
  EXPECT_EQ(white_view("4k3/8/8/8/8/8/8/2B1K3 w - -"), (300 + 30) >> 2);
}

TEST(Evaluation, MatingDriveCornersOfTheBishop) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  struct Case {
    const char* fen;
    int drive;
  };
  const Case cases[] = {
      {"7K/8/8/8/8/8/8/k1B1N3 w - -", 100},   // dark bishop, king in a1
      {"7k/8/8/8/8/8/8/K1B1N3 w - -", 100},   // dark bishop, king in h8
      {"k7/8/8/8/8/8/8/2B1N2K w - -", 30},    // dark bishop, king in the wrong corner
      {"k7/8/8/8/8/8/8/3BN2K w - -", 100},    // light bishop, king in a8
      {"k7/8/8/8/8/8/8/K1b1n3 w - -", -100},  // Black drives the White king to a1
  };
  for (const Case& c : cases) {
    set_fen(c.fen);
    EXPECT_EQ(score_mating_drive(&main_context()), c.drive) << c.fen;
  }
  EXPECT_EQ(white_view("7K/8/8/8/8/8/8/k1B1N3 w - -"), 600 + 120 + 100);
}

TEST(Evaluation, DrawnByMaterialReturnsTheDrawValue) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  set_fen("k7/2P5/1K6/8/8/8/8/8 b - -");
  prepare_root_search_with_clearing(&main_context(), WHITE);
  game.draw_value_by_side[BLACK] = 13;
  game.draw_value_by_side[WHITE] = -13;
  // The bare king has no move: a stalemate whatever the pawns.
  EXPECT_EQ(score_position(&main_context(), 1, BLACK, -99999, 99999), 13);
  // With the king free to move the pawn wins.
  set_fen("k7/2P5/8/1K6/8/8/8/8 b - -");
  EXPECT_LT(score_position(&main_context(), 1, BLACK, -99999, 99999), -100);
}

TEST(Evaluation, WrongBishopRookPawnIsClampedToTheDrawValue) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  for (const char* fen : {"8/8/8/8/1k6/p7/8/K4b1N w - -", "8/8/8/8/1k6/p7/K7/5b1N w - -",
                          "8/8/8/8/1k6/p7/8/1K3b1N w - -", "8/8/8/8/1k6/p7/1K6/5b1N w - -"})
    EXPECT_EQ(white_view(fen), 0) << fen;
  // A king far from the corner leaves Black winning.
  EXPECT_LT(white_view("8/8/8/7K/1k6/p7/8/5b1N w - -"), -50);
  // The right bishop (dark, for a1) wins too.
  EXPECT_LT(white_view("8/8/8/8/1k6/p7/8/K3b2N w - -"), -50);
}

TEST(Evaluation, LazyExitReturnsTheWindowBound) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  const std::string fen = "4k3/8/8/8/8/8/PPPP4/QQQ1K3 w - -";
  int full = white_view(fen);
  SearchContext* main = &main_context();
  ASSERT_GT(full, 2500);
  EXPECT_EQ(score_position(main, 1, WHITE, -100, 0), 0);
  EXPECT_EQ(score_position(main, 1, WHITE, 9000, 9001), 9000);
  EXPECT_EQ(score_position(main, 1, BLACK, -9001, -9000), -9000);
  EXPECT_EQ(score_position(main, 1, BLACK, 0, 100), 0);
  // A window around the score gives the full evaluation.
  EXPECT_EQ(score_position(main, 1, WHITE, full - 1, full + 1), full);
}

TEST(PawnStructure, HandCountedScores) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  search_globals.root_side_terms = 0;
  prepare_root_search_with_clearing(&main_context(), WHITE);
  struct Case {
    const char* fen;
    int score;
    uint8_t white_passed, open_files;
  };
  const Case cases[] = {
      // c2, c3 doubled (5 each), d2 and c2 side by side (+2 each), all passed (c3 half,
      // as c2 stands behind it), square values 9, -7, 6.
      {"4k3/8/8/8/8/2P5/2PP4/4K3 w - -", 26, 0x30, 0xCF},
      // Two isolated White pawns against one isolated Black pawn, all passed.
      {"4k3/7p/8/8/8/8/P1P5/4K3 w - -", -3, 0xA0, 0x5E},
  };
  for (const Case& c : cases) {
    set_fen(c.fen);
    SearchContext* main = &main_context();
    main->pawn_entry_copy.key = 0;
    EXPECT_EQ(evaluate_pawn_structure_probed(main), c.score) << c.fen;
    EXPECT_EQ(main->pawn_entry_copy.white_passed_files, c.white_passed) << c.fen;
    EXPECT_EQ(main->pawn_entry_copy.open_files, c.open_files) << c.fen;
  }
}

TEST(PawnStructure, ConnectedPassersCountEveryAdjacentPair) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  struct Case {
    const char* fen;
    int passed;
  };
  const Case cases[] = {
      {"4k3/8/8/8/PPP5/8/8/7K w - -", 24},    // a-b and b-c, 12 each
      {"4k3/8/8/8/PP1PP3/8/8/7K w - -", 24},  // a-b and d-e across a gap
      {"k7/8/8/5ppp/8/8/8/K7 w - -", -24},    // Black's f-g and g-h
      {"k7/8/4PPP1/8/8/8/8/K7 w - -", 496},   // two sixth-rank pairs the king catches neither of
      {"k7/8/8/8/P1P1P3/8/8/7K w - -", 0},    // no two passers side by side
  };
  for (const Case& c : cases) {
    set_fen(c.fen);
    SearchContext* main = &main_context();
    main->pawn_entry_copy.key = 0;
    evaluate_pawn_structure_probed(main);
    EXPECT_EQ(score_passed_pawns(main), c.passed) << c.fen;
  }
}

TEST(PawnStructure, KingAndPawnRaces) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  struct Case {
    const char* fen;
    int race;
  };
  const Case cases[] = {
      {"8/4k3/8/4K3/4P3/8/8/8 b - -", 525},   // opposition: both distances even
      {"8/3k4/8/4K3/4P3/8/8/8 b - -", 0},     // an odd file distance with Black to move
      {"8/3k4/8/4K3/4P3/8/8/8 w - -", 525},   // White to move lowers the odd distance
      {"8/8/4K3/8/8/4P3/8/k7 b - -", 525},    // king on the sixth, nearer the pawn
      {"8/8/8/8/4p3/4k3/8/4K3 w - -", -525},  // Black's king on its third rank
      {"7K/8/1p6/8/6P1/8/8/k7 w - -", 535},   // both run; White a move ahead
      {"7K/8/1p6/8/6P1/8/8/k7 b - -", 0},     // Black to move levels the race
      {"7K/8/8/8/8/8/7P/k7 w - -", 0},        // the own king in front of a rook pawn
  };
  for (const Case& c : cases) {
    set_fen(c.fen);
    SearchContext* main = &main_context();
    main->pawn_entry_copy.key = 0;
    evaluate_pawn_structure_probed(main);
    EXPECT_EQ(score_pawn_races(main, game.side_to_move), c.race) << c.fen;
  }
}

TEST(PawnTable, TwoEntriesScoreLikeALargeTable) {
  QuietSettings quiet;
  auto scores_with = [](int log2) {
    prepare_evaluation_tests(log2);
    options.display = 0;
    std::vector<int> scores;
    std::vector<std::string> fens;
    for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}) {
      set_fen(fen);
      walk_positions(
          2, [&](SearchContext* context, int ply, int wtm) { fens.push_back(position_fen(context, ply, wtm)); });
    }
    set_fen(fens[0]);
    search_globals.root_side = WHITE;
    prepare_root_search_with_clearing(&main_context(), WHITE);
    search_globals.batch_run = 1;  // one table for the whole run
    for (const std::string& fen : fens) {
      set_fen(fen);
      scores.push_back(score_position(&main_context(), 1, game.side_to_move, -99999, 99999));
    }
    search_globals.batch_run = 0;
    return scores;
  };
  std::vector<int> large = scores_with(14), small = scores_with(1);
  ASSERT_GT(large.size(), 2000u);
  EXPECT_EQ(large, small);
  prepare_evaluation_tests(12);
}

TEST(PawnTable, CachedEntryEqualsARecomputationAndTornEntriesFail) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  set_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  SearchContext* main = &main_context();
  prepare_root_search_with_clearing(main, WHITE);
  uint64_t key = main->position.pawn_hash_key;
  PawnTableEntry* slot = pawn_table_slot(key);
  int computed = evaluate_pawn_structure(main, slot);
  PawnTableEntry fresh = main->pawn_entry_copy;

  PawnTableEntry loaded{};
  ASSERT_TRUE(load_pawn_slot(slot, key, &loaded));
  EXPECT_EQ(std::memcmp(&loaded, &fresh, sizeof loaded), 0);
  main->pawn_entry_copy.key = 0;
  EXPECT_EQ(evaluate_pawn_structure_probed(main), computed);

  // Half of an entry from another position must not pass for this one.
  PawnTableEntry torn;
  std::memcpy(static_cast<void*>(&torn), slot, sizeof torn);
  reinterpret_cast<uint8_t*>(&torn)[12] ^= 0x40;
  EXPECT_FALSE(load_pawn_slot(&torn, key, &loaded));
  EXPECT_FALSE(load_pawn_slot(slot, key ^ 1, &loaded));

  // A score beyond 16 bits is stored clamped, so table and computation agree.
  options.pscale = 10000;
  set_fen("4k3/8/8/8/8/8/PPPPPPPP/4K3 w - -");
  main->pawn_entry_copy.key = 0;
  clear_pawn_table();
  int big = evaluate_pawn_structure_probed(main);
  main->pawn_entry_copy.key = 0;
  EXPECT_EQ(evaluate_pawn_structure_probed(main), big);
  EXPECT_LE(std::abs(big), 32768);
}

TEST(KingSafety, TargetsDefectsAndCastling) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  SearchContext* main = &main_context();
  set_fen("r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/R6K w - -");
  main->pawn_entry_copy.key = 0;
  evaluate_pawn_structure_probed(main);
  main->all_pawns = main->position.w_pawn | main->position.b_pawn;
  main->evaluation_scratch[WHITE_KING_TARGET] = main->position.white_king;
  score_king_safety(main, 1);
  EXPECT_EQ(main->evaluation_scratch[WHITE_KING_TARGET], 6);  // h1 measures toward g1

  set_fen("r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/K6R w - -");
  main->evaluation_scratch[WHITE_KING_TARGET] = main->position.white_king;
  score_king_safety(main, 1);
  EXPECT_EQ(main->evaluation_scratch[WHITE_KING_TARGET], 1);  // a1 toward b1

  // Castled during the search at ply p: 20 / (p / 4 + 1).
  set_fen("r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/R4RK1 w kq -");
  main->ply_state[1].white_castling = 1;
  auto prospects_after_castling_at = [&](int ply_castled) {
    main->ply_state[2].white_castling = int8_t(-ply_castled);
    return score_castling_prospects_white(main, 2);
  };
  int at1 = prospects_after_castling_at(1);
  EXPECT_EQ(prospects_after_castling_at(3), at1);
  EXPECT_EQ(at1 - prospects_after_castling_at(4), 10);
  EXPECT_EQ(at1 - prospects_after_castling_at(8), 14);
}

TEST(KingSafety, HandCountedShelter) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  SearchContext* main = &main_context();
  // White's g-pawn on g3: two defect points on the king side (no g2 pawn, plus the g-file).
  set_fen("r2q1rk1/ppp2ppp/8/8/8/6P1/PPP2P1P/R2Q1RK1 w - -");
  prepare_root_search_with_clearing(main, WHITE);
  main->pawn_entry_copy.key = 0;
  evaluate_pawn_structure_probed(main);
  EXPECT_EQ(main->pawn_entry_copy.white_kingside_defects, 2);
  EXPECT_EQ(main->pawn_entry_copy.black_kingside_defects, 0);
  main->all_pawns = main->position.w_pawn | main->position.b_pawn;
  EXPECT_EQ(score_king_safety(main, 1), -white_king_danger_values[2]);
  EXPECT_EQ(white_king_danger_values[2], 15);
  EXPECT_EQ(main->evaluation_scratch[WHITE_KING_DEFECTS], 2);
  EXPECT_EQ(main->evaluation_scratch[BLACK_KING_DEFECTS], 0);
  // Without Black's queen White's count is halved: 2 >> 1 = 1.
  set_fen("r4rk1/ppp2ppp/8/8/8/6P1/PPP2P1P/R2Q1RK1 w - -");
  main->pawn_entry_copy.key = 0;
  evaluate_pawn_structure_probed(main);
  main->all_pawns = main->position.w_pawn | main->position.b_pawn;
  EXPECT_EQ(score_king_safety(main, 1), -white_king_danger_values[1]);
}

TEST(SearchSetUp, WorkedValuesOfTheTables) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  options.bscale = 150;
  prepare_root_search_with_clearing(&main_context(), WHITE);
  for (int i = 0; i < 64; i++) EXPECT_EQ(white_king_danger_values[i], king_danger_source[i]);
  EXPECT_EQ(black_king_danger_values[2], 9);
  EXPECT_EQ(blocked_pawn_values, (std::array<int32_t, 9>{0, 0, 9, 36, 60, 96, 120, 141, 144}));
  // Ranks 7 to 2 of the rebuilt pawn square values.
  const int expected[6][8] = {{25, 28, 31, 34, 34, 31, 28, 25}, {22, 25, 28, 31, 31, 28, 25, 22},
                              {9, 12, 15, 18, 18, 15, 12, 9},   {6, 9, 12, 15, 15, 12, 9, 6},
                              {3, 6, 9, 12, 12, 9, 6, 3},       {0, 3, 6, -7, -7, 6, 3, 0}};
  for (int row = 0; row < 6; row++)
    for (int f = 0; f < 8; f++) {
      int s = (6 - row) * 8 + f;
      EXPECT_EQ(pawn_squares[WHITE][s], expected[row][f]) << s;
      EXPECT_EQ(pawn_squares[BLACK][s ^ 56], expected[row][f]) << s;
    }
  prepare_root_search_with_clearing(&main_context(), BLACK);
  EXPECT_EQ(white_king_danger_values[2], 9);
  EXPECT_EQ(black_king_danger_values[2], 15);
}

TEST(SearchSetUp, PhaseChangesClearOnceAndBatchRunsNever) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  options.display = 0xcff;
  SearchContext* main = &main_context();
  set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  search_globals.in_opening = 1;
  search_globals.in_middlegame = search_globals.in_endgame = 0;
  game.game_move_number = 10;
  testing::internal::CaptureStdout();
  prepare_root_search_with_clearing(main, WHITE);
  testing::internal::GetCapturedStdout();

  game.game_move_number = 26;
  testing::internal::CaptureStdout();
  prepare_root_search_with_clearing(main, WHITE);
  std::string first = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, "middle-game phase\n              clearing hash tables\n");
  testing::internal::CaptureStdout();
  prepare_root_search_with_clearing(main, WHITE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // A batch run remembers the change without clearing.
  search_globals.batch_run = 1;
  testing::internal::CaptureStdout();
  prepare_root_search_with_clearing(main, BLACK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  search_globals.batch_run = 0;
  testing::internal::CaptureStdout();
  prepare_root_search_with_clearing(main, BLACK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(last_search_setup.root_side, BLACK);
  EXPECT_EQ(last_search_setup.move_number, 26);

  // Fifty-move counter 51 at move 40, last clearing at move 26: every search clears.
  game.game_move_number = 40;
  main->ply_state[0].reversible_count = 51;
  for (int i = 0; i < 2; i++) {
    testing::internal::CaptureStdout();
    prepare_root_search_with_clearing(main, BLACK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "              clearing hash tables (50 moves fix)\n");
  }
  main->ply_state[0].reversible_count = 0;
  game.game_move_number = 1;

  // A trojan pattern is announced with the clearing.
  set_fen("r5k1/5ppp/8/7p/6n1/7P/5PP1/3q2K1 w - - 0 1");
  search_globals.root_side = WHITE;
  testing::internal::CaptureStdout();
  prepare_root_search_with_clearing(main, WHITE);
  std::string trojan = testing::internal::GetCapturedStdout();
  EXPECT_NE(trojan.find("              trojan check enabled\n              clearing hash tables\n"), std::string::npos)
      << trojan;
  EXPECT_EQ(game.trojan_flag, 1);
  game.trojan_flag = 0;
}

TEST(SearchSetUp, ClearingForgetsEveryRecordsPawnCopy) {
  prepare_evaluation_tests();
  QuietSettings quiet;
  SearchContext* main = &main_context();
  set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  prepare_root_search_with_clearing(main, WHITE);
  score_position(main, 1, WHITE, -99999, 99999);
  ASSERT_EQ(main->pawn_entry_copy.key, main->position.pawn_hash_key);
  prepare_root_search_with_clearing(main, BLACK);
  EXPECT_EQ(main->pawn_entry_copy.key, 0u);
}
