/*
 * Checks the staged move pickers against the plain move generators. Helpers collect the generated
 * moves, the legal ones and those a picker hands out, and random walks compare the lists under
 * varied hash moves, killers and history. Further tests fix the order of the stages in one
 * position, the test that a stored move fits the board, and the history and killer updates.
 * History and the main context are shared between tests, so each test sets the entries it depends
 * on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "board/make_move.h"
#include "board/movegen.h"
#include "core/state.h"
#include "search/move_picker.h"
#include "search_fixture.h"
#include "test_support.h"

namespace {

// Asks about the king of side wtm, so the attacker passed on is the other side. After apply_move
// this tells whether the mover left its own king attacked.
bool side_in_check(SearchContext* context, int wtm) {
  int king = wtm ? context->position.white_king : context->position.black_king;
  return square_under_attack(context, king, !wtm);
}

// The moves may still leave the king in check. Out of check, the captures are written first and
// the end pointer they return is where the quiet moves begin, so the two runs form one list.
std::vector<PackedMove> generated_moves(SearchContext* context, int ply, int wtm, bool in_check) {
  PackedMove list[512];
  PackedMove* end = in_check ? produce_check_escapes(context, ply, wtm, list)
                             : produce_quiet_moves(context, ply, wtm, produce_capture_moves(context, ply, wtm, list));
  return std::vector<PackedMove>(list, end);
}

// Tries each move on the board and keeps those that don't leave the mover's king attacked. It
// passes false for in_check even when in check, since this filter removes the moves that don't
// answer it. Each move is taken back before the next, so the position is unchanged on return.
std::vector<PackedMove> legal_moves(SearchContext* context, int ply, int wtm) {
  std::vector<PackedMove> legal;
  for (PackedMove m : generated_moves(context, ply, wtm, false)) {
    apply_move(context, ply, m, wtm);
    if (!side_in_check(context, wtm)) legal.push_back(m);
    retract_move(context, ply, m, wtm);
  }
  return legal;
}

// Runs a picker from its first stage to PHASE_NONE and returns the moves in the order given. The
// caller sets hash_move and killers for the ply beforehand; the list bounds and the phase are
// reset here.
std::vector<PackedMove> picked_moves(SearchContext* context, int ply, int wtm, bool in_check,
                                     std::vector<int>* phases = nullptr) {
  context->move_list_bounds[ply] = context->move_storage;
  context->move_list_bounds[ply + 1] = context->move_storage;
  context->next_status[ply].phase = PHASE_STORED_MOVE;
  std::vector<PackedMove> picked;
  // The limit turns a picker that never finishes into a wrong list, which the caller's comparison
  // reports, instead of a hang.
  for (int guard = 0; guard < 600; guard++) {
    int phase = in_check ? choose_next_escape_move(context, ply, wtm) : choose_next_move_staged(context, ply, wtm);
    if (phase == PHASE_NONE) break;
    picked.push_back(context->current_move[ply]);
    if (phases) phases->push_back(phase);
  }
  return picked;
}

// Over random walks from the perft positions, with hash moves and killers drawn from
// legal moves, moves of other positions, duplicates and captures, each picker hands
// out exactly the generator's moves.
TEST(MovePicker, HandsOutEveryGeneratedMoveExactlyOnce) {
  prepare_engine_for_tests();
  // A fixed seed repeats the same walks on each run, so a failure can be reproduced.
  std::mt19937 random(20261221);
  std::vector<PackedMove> foreign;  // moves seen in other positions
  int positions = 0, with_hash = 0, in_check_positions = 0;
  for (const std::string& fen : perft_suite_fens()) {
    SearchContext* context = &main_context();
    int wtm = load_test_position(fen);
    for (int ply = 1; ply <= 6; ply++) {
      bool in_check = side_in_check(context, wtm);
      std::vector<PackedMove> legal = legal_moves(context, ply, wtm);
      if (legal.empty()) break;
      for (int trial = 0; trial < 4; trial++) {
        // Draws no move or a legal move a quarter of the time each, and a move from another
        // position otherwise. The foreign ones test that a stored move that doesn't fit the board
        // is turned away.
        auto draw = [&]() -> PackedMove {
          switch (random() % 4) {
            case 0: return 0;
            case 1: return legal[random() % legal.size()];
            default: return foreign.empty() ? 0 : foreign[random() % foreign.size()];
          }
        };
        PackedMove hash = draw();
        context->hash_move[ply] = hash;
        context->killers[ply][0] = draw();
        context->killers[ply][1] = trial == 3 ? context->killers[ply][0] : draw();  // duplicates too
        // About a third of the legal moves get a history score and the rest get 0, so both the
        // history stages and the leftover stage have work.
        for (PackedMove m : legal) history_entry(wtm, m) = random() % 3 == 0 ? int(random() % 5000) : 0;

        std::vector<PackedMove> expected = generated_moves(context, ply, wtm, in_check);
        // A hash move from elsewhere can fit the board without answering the check, so the
        // generator doesn't list it although the picker hands it out. It is added only when
        // absent, or it would be expected twice.
        if (in_check && hash && confirm_stored_move_fits(context, ply, wtm, hash) &&
            std::find(expected.begin(), expected.end(), hash) == expected.end())
          expected.push_back(hash);  // the evasion picker trusts a fitting hash move
        std::vector<PackedMove> picked = picked_moves(context, ply, wtm, in_check);
        std::sort(expected.begin(), expected.end());
        std::sort(picked.begin(), picked.end());
        std::vector<PackedMove> missing, extra;
        // On sorted lists set_difference counts copies, so a move handed out twice shows up as
        // extra. The order of the picks is not tested here.
        std::set_difference(expected.begin(), expected.end(), picked.begin(), picked.end(),
                            std::back_inserter(missing));
        std::set_difference(picked.begin(), picked.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        ASSERT_TRUE(missing.empty() && extra.empty())
            << fen << " ply " << ply << " hash " << hash << " killers " << context->killers[ply][0] << " "
            << context->killers[ply][1] << " missing " << (missing.empty() ? 0 : missing[0]) << " extra "
            << (extra.empty() ? 0 : extra[0]);
        positions++;
        with_hash += hash != 0;
        in_check_positions += in_check;
      }
      // Added after the trials, so the foreign moves drawn at a ply come from earlier plies or
      // positions.
      for (PackedMove m : legal) foreign.push_back(m);
      PackedMove move = legal[random() % legal.size()];
      // Not taken back: the walk goes one ply deeper, and the next FEN loads a fresh position.
      apply_move(context, ply, move, wtm);
      wtm = !wtm;
    }
  }
  // These floors keep the test from passing on too little. Each position counts four times, once
  // per trial.
  EXPECT_GT(positions, 1000);
  EXPECT_GT(with_hash, 500);
  EXPECT_GT(in_check_positions, 4);
}

// A generated move that failed the fit test would be dropped when it came back as a hash move or
// killer. The moves are checked along short random walks, so positions beyond the listed ones are
// covered too.
TEST(MovePicker, StoredMoveFitsEveryGeneratedMove) {
  prepare_engine_for_tests();
  std::mt19937 random(7);
  for (const std::string& fen : perft_suite_fens()) {
    SearchContext* context = &main_context();
    int wtm = load_test_position(fen);
    for (int ply = 1; ply <= 4; ply++) {
      for (PackedMove m : generated_moves(context, ply, wtm, false))
        ASSERT_TRUE(confirm_stored_move_fits(context, ply, wtm, m)) << fen << " move " << m;
      std::vector<PackedMove> legal = legal_moves(context, ply, wtm);
      if (legal.empty()) break;
      apply_move(context, ply, legal[random() % legal.size()], wtm);
      wtm = !wtm;
    }
  }
}

// Turns a name into 0 to 63 counted from a1: "e2" gives 1 * 8 + 4 = 12.
int square(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

TEST(MovePicker, StagesComeInOrder) {
  prepare_engine_for_tests();
  // Pawn d4 takes the knight e5 (a good capture); rook a1 takes the pawn a6 that b7 defends.
  int wtm = load_test_position("4k3/1p6/p2p4/4n3/3P4/8/8/R2QK3 w - - 0 1");
  SearchContext* context = &main_context();
  const PackedMove hash = make_move(square("d1"), square("d3"), PIECE_QUEEN);
  const PackedMove killer = make_move(square("e1"), square("f2"), PIECE_KING);
  const PackedMove pawn_takes_knight = make_move(square("d4"), square("e5"), PIECE_PAWN, PIECE_KNIGHT);
  const PackedMove rook_takes_pawn = make_move(square("a1"), square("a6"), PIECE_ROOK, PIECE_PAWN);
  const PackedMove by_history = make_move(square("a1"), square("b1"), PIECE_ROOK);
  context->hash_move[1] = hash;
  context->killers[1][0] = killer;
  // The king could reach e2, but no knight stands there to capture, so this killer must be passed
  // over without a phase of its own.
  context->killers[1][1] = make_move(square("e1"), square("e2"), PIECE_KING, PIECE_KNIGHT);  // does not fit
  // Scores left by other tests could outrank the two set below, so both sides' 4096 entries are
  // cleared.
  std::fill(&history_table[0][0], &history_table[0][0] + 2 * 4096, 0);
  // 100 against 50 fixes the order: the quiet rook move comes first, then the losing capture,
  // which the good capture stage left out.
  history_entry(wtm, by_history) = 100;
  history_entry(wtm, rook_takes_pawn) = 50;
  std::vector<int> phases;
  std::vector<PackedMove> picked = picked_moves(context, 1, wtm, false, &phases);
  ASSERT_GE(picked.size(), 6u);
  EXPECT_EQ(picked[0], hash);
  EXPECT_EQ(phases[0], PHASE_STORED_MOVE);
  EXPECT_EQ(picked[1], pawn_takes_knight);
  EXPECT_EQ(phases[1], PHASE_GOOD_CAPTURES);
  EXPECT_EQ(picked[2], killer);
  EXPECT_EQ(phases[2], PHASE_FIRST_KILLER);
  EXPECT_EQ(picked[3], by_history);
  EXPECT_EQ(phases[3], PHASE_BEST_HISTORY);
  EXPECT_EQ(picked[4], rook_takes_pawn);  // a losing capture, handed out by history
  EXPECT_EQ(phases[4], PHASE_MORE_HISTORY);
  EXPECT_EQ(phases[5], PHASE_LEFTOVER);
  // The generator produces the queen move as well, so the later stages have to skip what was
  // already handed out as the hash move.
  EXPECT_EQ(std::count(picked.begin(), picked.end(), hash), 1);
}

// History grows by the square of the depth: 120 * 120 = 14400, then 60 * 60 more makes 18000. A
// new killer pushes the first into second place, while repeating the first leaves the second
// empty.
TEST(MovePicker, HistoryAndKillerUpdates) {
  prepare_engine_for_tests();
  SearchContext* context = &main_context();
  const PackedMove quiet = make_move(6, 21, PIECE_KNIGHT), other = make_move(1, 18, PIECE_KNIGHT);
  const PackedMove capture = make_move(6, 21, PIECE_KNIGHT, PIECE_PAWN);
  history_entry(1, quiet) = 0;
  context->killers[5][0] = context->killers[5][1] = 0;
  update_history_and_killers(context, 5, 120, 1, quiet);
  EXPECT_EQ(history_entry(1, quiet), 14400);
  update_history_and_killers(context, 5, 60, 1, quiet);
  EXPECT_EQ(history_entry(1, quiet), 18000);
  EXPECT_EQ(context->killers[5][0], quiet);
  EXPECT_EQ(context->killers[5][1], 0u);
  update_history_and_killers(context, 5, 60, 1, other);
  EXPECT_EQ(context->killers[5][0], other);
  EXPECT_EQ(context->killers[5][1], quiet);
  // The capture uses the same squares as the quiet move, so a wrongly added score would show in
  // that move's entry. Neither history nor killers may change.
  update_history_and_killers(context, 5, 600, 1, capture);
  EXPECT_EQ(history_entry(1, quiet), 18000);
  EXPECT_EQ(context->killers[5][0], other);
  // 3000 * 3000 adds 9000000, which would pass the largest int, so the sum has to stop at
  // 2147483647 instead of wrapping to a negative score.
  history_entry(0, quiet) = 2147000000;
  update_history_and_killers(context, 5, 3000, 0, quiet);
  EXPECT_EQ(history_entry(0, quiet), 2147483647);  // saturates
}

}  // namespace
