/*
 * Tests the recursive search, from whole fixed-depth searches down to single nodes, draw detection
 * and extension scaling. Single nodes are set up by prepare_ply_two_node, searched with a chosen
 * window and depth, and judged by the returned value, the statistics counters or the entry left in
 * the transposition table. Depth is counted in units of 60 to a ply, and a mate score is 32768
 * less the number of half moves from the root. The options are global, so a test that changes one
 * puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "board/make_move.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "search/hash_table.h"
#include "search/root.h"
#include "search/search.h"
#include "search_fixture.h"
#include "test_support.h"

namespace {

int square(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// Sets up the main context so that the FEN position is a node at ply 2.
int prepare_ply_two_node(const char* fen) {
  int wtm = load_test_position(fen);
  SearchContext* context = &main_context();
  prepare_transposition_table(14);
  if (!pawn_table.entries) allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  prepare_root_search_with_clearing(context, wtm);
  context->ply_state[2] = context->ply_state[1];
  context->current_move[1] = 0;
  int king = wtm ? context->position.white_king : context->position.black_king;
  // No parent node has run to set this, so it is worked out here from the king of the side to
  // move.
  context->in_check[2] = int8_t(square_under_attack(context, king, !wtm));
  context->move_list_bounds[2] = context->move_storage;
  context->repetition_count = 0;
  context->nodes_until_check = 1 << 30;
  for (auto& s : context->statistics) s = 0;
  driver.iteration_depth = 5;
  driver.root_alpha = -INFINITE_SCORE;
  driver.root_beta = INFINITE_SCORE;
  stop_flags.stop_all_searches = 0;
  interface_state.analyzing = 1;
  context->stop = 0;
  return wtm;
}

// Returns the first slot of the position's bucket, or four zeros if that slot belongs to another
// key. Words 2 and 3 hold the key mixed with words 0 and 1, so w0 ^ w2 must give its low half and
// w1 ^ w3 its high half.
EntryWords entry_of_position(SearchContext* context, int wtm) {
  uint64_t key = table_key(context, wtm);
  const TranspositionEntry& e = bucket_for_key(key)->entry[0];
  EntryWords w{e.word[0].load(), e.word[1].load(), e.word[2].load(), e.word[3].load()};
  if ((w.w0 ^ w.w2) != uint32_t(key) || (w.w1 ^ w.w3) != uint32_t(key >> 32)) return EntryWords{0, 0, 0, 0};
  return w;
}

// A mate in one scores 32768 - 2 = 32766 and a mate in two 32764, positive for the side to move,
// Black included. A null from means that more than one move mates equally fast, so only the value
// is checked.
TEST(Search, FindsMatesAtSmallDepth) {
  struct Case {
    const char* fen;
    int iterations;
    int value;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, 32766, "a1", "a8"},
      {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 2, 32766, "a8", "a1"},
      {"3r2k1/5ppp/8/8/8/8/5PPP/3RR1K1 w - - 0 1", 3, 32766, "d1", "d8"},
      {"r1bq2r1/b4pk1/p1pp1p2/1p2pP2/1P2P1PB/3P4/1PPQ2P1/R3K2R w - - 0 1", 4, 32764, "d2", "h6"},
      {"7k/8/5K2/8/8/8/8/1R6 w - - 0 1", 4, 32764, nullptr, nullptr},
      // The stalemating queen moves (Qf7, Qg6) are avoided.
      {"7k/8/5Q1K/8/8/8/8/8 w - - 0 1", 3, 32766, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    int wtm = load_test_position(c.fen);
    prepare_transposition_table(14);
    FixedDepthResult result = search_to_fixed_depth(wtm, c.iterations);
    EXPECT_EQ(result.value, c.value);
    if (c.from) {
      EXPECT_EQ(move_from(result.move), square(c.from));
      EXPECT_EQ(move_to(result.move), square(c.to));
    }
  }
}

// Being mated at ply 1 scores -(32768 - 1) = -32767 and stalemate 0; both leave an empty line.
TEST(Search, RootWithoutMovesScoresMateOrStalemate) {
  struct Case {
    const char* fen;
    int value;
  };
  const Case cases[] = {
      {"7k/5Q2/7K/8/8/8/8/8 b - - 0 1", 0},           // stalemate
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", -32767},  // mated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    int wtm = load_test_position(c.fen);
    EXPECT_EQ(search_to_fixed_depth(wtm, 2).value, c.value);
    EXPECT_EQ(main_context().pv[0].pathl, 0);
  }
}

// The node's key goes to index game_entries + ply - 1. Earlier keys count if they lie an even
// number of steps back, so that the same side is to move, and no further than the reversible
// count. With 4 entries at ply 4 the index is 7: a key at 3 is 4 steps back, drawn with a count of
// 4 but not with 3. Up to ply 3 two earlier occurrences are needed; from ply 4 on one is enough.
TEST(Search, DrawRulesByPlyAndReversibleCount) {
  prepare_engine_for_tests();
  SearchContext* context = &main_context();
  const uint64_t key = 0x5151515151515151ull;
  struct Case {
    const char* name;
    int ply, game_entries, reversible;
    int repeats[2];  // indexes holding the key, -1 none
    int drawn;
  };
  const Case cases[] = {
      {"one earlier occurrence near the root", 2, 4, 10, {3, -1}, 0},
      {"two earlier occurrences near the root", 2, 4, 10, {3, 1}, 1},
      {"one earlier occurrence at the last near-root ply", 3, 4, 10, {4, -1}, 0},
      {"two earlier occurrences at the last near-root ply", 3, 4, 10, {4, 0}, 1},
      {"one occurrence from ply 4 on", 4, 4, 10, {5, -1}, 1},
      {"occurrence on the window's edge", 4, 4, 4, {3, -1}, 1},
      {"occurrence before the last irreversible move", 4, 4, 3, {3, -1}, 0},
      {"other side to move", 5, 4, 10, {7, -1}, 0},
      {"fifty moves", 3, 4, 100, {-1, -1}, 1},
      {"one move short of fifty", 3, 4, 99, {-1, -1}, 0},
      {"large clock, short list", 6, 0, 90, {-1, -1}, 0},
      {"list full in a long game", 10, 250, 40, {-1, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& k : context->repetition_list) k = 0x1234;
    for (int r : c.repeats)
      if (r >= 0) context->repetition_list[r] = key;
    context->repetition_count = c.game_entries;
    context->position.hash_key = key;
    context->ply_state[c.ply].reversible_count = uint8_t(c.reversible);
    EXPECT_EQ(is_drawn_by_rule(context, c.ply), c.drawn);
    int index = c.game_entries + c.ply - 1;
    // With 250 game entries at ply 10 the index is 259; a key is looked for only where the list
    // has room for it.
    if (index < REPETITION_LIST_SIZE) {
      EXPECT_EQ(context->repetition_list[index], key);
    }
  }
  struct BookCase {
    int game_entries, reversible, repeat, expected;
  };
  // With 5 entries the keys at 4 and 2 count, while 3 has the other side to move. One match is
  // enough, and a reversible count of 0 does not shorten the look back.
  const BookCase book_cases[] = {{5, 0, 4, 1}, {5, 0, 2, 1}, {5, 0, 3, 0}, {5, 100, -1, 1}, {0, 0, -1, 0}};
  for (const BookCase& c : book_cases) {
    for (auto& k : context->repetition_list) k = 0x1234;
    if (c.repeat >= 0) context->repetition_list[c.repeat] = key;
    context->repetition_count = c.game_entries;
    context->ply_state[2].reversible_count = uint8_t(c.reversible);
    EXPECT_EQ(is_repetition_or_fifty(context), c.expected) << c.repeat << " " << c.reversible;
  }
}

// White is far ahead of beta 0, so all these nodes fail high. The stored move tells them apart: a
// cutoff by passing has none, a cutoff by a real move records it. With a single rook, passing is
// tried at depth 360 and no longer at 420.
TEST(Search, NullMovePreconditions) {
  struct Case {
    const char* name;
    const char* fen;
    int depth;
    int null_depth_min;
    bool null_cut;
  };
  const Case cases[] = {
      {"well ahead, not in check", "4k3/8/8/8/8/8/8/QR2K3 w - - 0 1", 180, 180, true},
      {"in check", "4k3/8/8/8/8/8/4r3/QR2K3 w - - 0 1", 180, 180, false},
      {"king and pawns only", "4k3/8/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 180, 180, false},
      {"one rook, shallow", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 360, 180, true},
      {"one rook, deep", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 420, 180, false},
      {"reduction zero", "4k3/8/8/8/8/8/8/QR2K3 w - - 0 1", 180, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int wtm = prepare_ply_two_node(c.fen);
    options.null_depth_min = c.null_depth_min;
    SearchContext* context = &main_context();
    int value = search_interior_node(context, -1, 0, wtm, c.depth, 2, 1, 0);
    options.null_depth_min = 180;
    EXPECT_GE(value, 0);
    EntryWords w = entry_of_position(context, wtm);
    EXPECT_EQ(entry_type(w.w1), ENTRY_LOWER_BOUND);
    EXPECT_EQ(entry_move(w.w1) == 0, c.null_cut);
  }
}

// A null move that runs into mate comes back low instead of cutting off, and this is the threat
// that the counter records. The two positions differ by one pawn step, g2 to g3.
TEST(Search, PassingIntoMateSetsTheMateThreat) {
  struct Case {
    const char* fen;
    bool extended;
  };
  const Case cases[] = {
      {"6k1/8/8/7N/8/1r6/P1P2PPP/6K1 w - - 0 1", true},     // ...Rb1# if White passes
      {"6k1/8/8/7N/8/1r4P1/P1P2P1P/6K1 w - - 0 1", false},  // the king has g2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    int wtm = prepare_ply_two_node(c.fen);
    SearchContext* context = &main_context();
    // White is 300 ahead: only a mate can keep the null move below beta.
    search_interior_node(context, 0, 50, wtm, 240, 2, 1, 0);
    EXPECT_EQ(context->statistics[STAT_MATE_EXTENSIONS] > 0, c.extended);
  }
}

// At iteration depth 5 the expected values stay whole up to ply 10, then shrink as extension * (20
// - ply) / 10 and reach nothing at ply 20: 45 at ply 12 gives 45 * 8 / 10 = 36. The cap is 60, so
// 105 at ply 3 gives 60.
TEST(Search, ExtensionsAreCappedAndFadeWithPly) {
  driver.iteration_depth = 5;
  struct Case {
    int extension, ply, expected;
  };
  const Case cases[] = {{60, 14, 36}, {60, 21, 0}, {60, 10, 60}, {105, 3, 60}, {45, 12, 36}, {0, 30, 0}, {60, 20, 0}};
  for (const Case& c : cases) EXPECT_EQ(scale_extension(c.extension, c.ply), c.expected) << c.extension << "@" << c.ply;
}

TEST(Search, CheckWithLessThanAPlyLeftIsSearchedInside) {
  const char* fen = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
  options.extend_check = 0;
  int wtm = prepare_ply_two_node(fen);
  // Ra8 uses up the one ply of depth. The reply at ply 3 is still searched for evasions, there are
  // none, and the mate scores 32768 - 3 = 32765.
  EXPECT_EQ(search_interior_node(&main_context(), -INFINITE_SCORE, INFINITE_SCORE, wtm, 60, 2, 1, 0), 32765);
  // At the root the same check goes to quiescence.
  wtm = load_test_position(fen);
  prepare_transposition_table(14);
  EXPECT_LT(search_to_fixed_depth(wtm, 1).value, MATE_THRESHOLD);
  options.extend_check = 60;
}

TEST(Search, NodeAtPlySixtyFourReturnsBeta) {
  int wtm = prepare_ply_two_node("4k3/8/8/8/8/8/8/QR2K3 w - - 0 1");
  SearchContext* context = &main_context();
  // Both functions return their own beta, 7 and 9, before any evaluation or table probe, as the
  // counters below show.
  EXPECT_EQ(search_interior_node(context, -5, 7, wtm, 300, 64, 1, 0), 7);
  EXPECT_EQ(search_captures_only(context, -5, 9, wtm, 64), 9);
  EXPECT_EQ(context->statistics[STAT_EVALUATIONS], 0);
  EXPECT_EQ(context->statistics[STAT_HASH_PROBES], 0);
}

TEST(Search, RecaptureAndOneReplyExtensions) {
  // White's knight has just taken a man on e5; Black's pawn d6 can take back.
  struct Case {
    const char* name;
    int captured_before, recapture_done;
    int64_t extended;
  };
  const Case cases[] = {
      {"equal values", PIECE_KNIGHT, 0, 1},
      {"equal by piece value (bishop for knight)", PIECE_BISHOP, 0, 1},
      {"unequal values", PIECE_PAWN, 0, 0},
      {"second recapture in a row", PIECE_KNIGHT, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int wtm = prepare_ply_two_node("4k3/8/3p4/4N3/8/8/8/4K3 b - - 0 1");
    SearchContext* context = &main_context();
    // The move that led here is written by hand: the knight landed on e5, and the man it took
    // there is what Black's recapture is weighed against.
    context->current_move[1] = make_move(square("f3"), square("e5"), PIECE_KNIGHT, c.captured_before);
    search_interior_node(context, -INFINITE_SCORE, INFINITE_SCORE, wtm, 60, 2, 0, c.recapture_done);
    EXPECT_EQ(context->statistics[STAT_RECAPTURE_EXTENSIONS], c.extended);
  }
  // In check with a single reply (Kh7).
  int wtm = prepare_ply_two_node("R6k/6p1/8/7K/8/8/8/8 b - - 0 1");
  SearchContext* context = &main_context();
  search_interior_node(context, -INFINITE_SCORE, INFINITE_SCORE, wtm, 60, 2, 0, 0);
  EXPECT_EQ(context->statistics[STAT_ONE_REPLY_EXTENSIONS], 1);
}

int count_current_entries(int* near_zero) {
  int count = 0;
  *near_zero = 0;
  for (uint64_t b = 0; b < transposition_bucket_count(); b++)
    for (const TranspositionEntry& e : hash_tables.transposition_table[b].entry) {
      uint32_t w0 = e.word[0].load(), w1 = e.word[1].load();
      // Slots of another age were left by other searches and do not count.
      if (entry_age(w1) != game.hash_age || entry_type(w1) == ENTRY_NONE) continue;
      count++;
      if (std::abs(entry_value(w0)) < 300) ++*near_zero;
    }
  return count;
}

TEST(Search, StoppedSearchNeverStores) {
  // Stopped from the start: the node returns 0 and writes nothing.
  int wtm = prepare_ply_two_node("r1b1k2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq - 0 1");
  game.hash_age = 2;
  stop_flags.stop_all_searches = 1;
  EXPECT_EQ(search_interior_node(&main_context(), -INFINITE_SCORE, INFINITE_SCORE, wtm, 300, 2, 1, 0), 0);
  int near_zero;
  EXPECT_EQ(count_current_entries(&near_zero), 0);
  stop_flags.stop_all_searches = 0;

  // Stopped in the middle by a node limit: Black is a queen down, so no true value lies near 0.
  wtm = load_test_position("r1b1k2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq - 0 1");
  prepare_transposition_table(14);
  options.sn = 4000;
  // search_to_fixed_depth copies this into the countdown, so it has to be set before the call; 1
  // has the node limit tested from the first node on.
  driver.nodes_between_checks = 1;
  search_to_fixed_depth(wtm, 8);
  options.sn = 0;
  driver.nodes_between_checks = 10000;
  EXPECT_EQ(stop_flags.stop_all_searches.load(), 1);
  EXPECT_GT(driver.time_abort_count.load(), 0);
  // Shows that the search had stored results before it stopped; on an empty table the next check
  // would pass without testing anything.
  EXPECT_GT(count_current_entries(&near_zero), 100);
  // A stopped node returns 0. If a parent took that for a score and stored it, it would show up
  // here as a value near zero.
  EXPECT_EQ(near_zero, 0);
}

}  // namespace
