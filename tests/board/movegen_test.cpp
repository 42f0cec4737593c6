/*
 * Checks the move generators in two ways: against golden texts for chosen positions, and against
 * each other over walks of the move tree. The golden texts fix the order of the moves as well as
 * the set, so a mere reordering fails. Queen promotions come from the capture generator and the
 * other promotions from the quiet one, even when they capture. The generators may leave the king
 * in check, so legality is settled by applying the move, testing the king's square and retracting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board_helpers.h"
#include "core/state.h"

namespace {

// Coordinate text with the promotion letter and an "x" for a capture, so that
// the golden lists show every field of the move word.
std::string move_text(PackedMove m) {
  std::string text;
  text += char('a' + file_of(move_from(m)));
  text += char('1' + rank_of(move_from(m)));
  text += move_captured(m) ? "x" : "-";
  text += char('a' + file_of(move_to(m)));
  text += char('1' + rank_of(move_to(m)));
  // The kind is an index into the string: 1 is P, 2 N, 3 K, 5 B, 6 R and 7 Q, with blanks at 0 and
  // 4. A queen promotion that takes a rook on a8 reads "b7xa8=Q(R)".
  if (move_promotion(m)) text += std::string("=") + " PNK BRQ"[move_promotion(m)];
  if (move_captured(m)) text += std::string("(") + " PNK BRQ"[move_captured(m)] + ")";
  return text;
}

// ESCAPES is meant for positions where the side to move is in check, as in each such case below.
enum Generator { CAPTURES, QUIET, ESCAPES };

// The side to move comes from the FEN text through set_position. The moves keep the order in which
// they were generated.
std::string generated(const char* fen, Generator generator) {
  int wtm = set_position(fen);
  SearchContext* main = &main_context();
  PackedMove list[MAX_POSITION_MOVES];
  PackedMove* end = generator == CAPTURES ? produce_capture_moves(main, 0, wtm, list)
                    : generator == QUIET  ? produce_quiet_moves(main, 0, wtm, list)
                                          : produce_check_escapes(main, 0, wtm, list);
  std::string text;
  for (PackedMove* m = list; m < end; m++) text += (text.empty() ? "" : " ") + move_text(*m);
  return text;
}

// In the quiet lists castling comes first, then piece moves, then pawn moves with double steps
// before single ones. White starts from the high squares (g1 before b1), Black from the low ones
// (b8 before g8). Castling needs d1 free of attack, since a later look at the king's final square
// would not notice the crossing; b1 may be attacked because only the rook passes it. In the double
// check the queen on h4 could take the bishop on b4, but the rook on a1 would still give check, so
// only king moves are listed.
TEST(MoveGeneration, GoldenOrders) {
  struct Case {
    const char* what;
    const char* fen;
    Generator generator;
    const char* moves;
  } cases[] = {
      {"start position, quiet", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", QUIET,
       "g1-h3 g1-f3 b1-c3 b1-a3 h2-h4 g2-g4 f2-f4 e2-e4 d2-d4 c2-c4 b2-b4 a2-a4 "
       "h2-h3 g2-g3 f2-f3 e2-e3 d2-d3 c2-c3 b2-b3 a2-a3"},
      {"black start position, quiet, lowest square first", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -",
       QUIET,
       "b8-a6 b8-c6 g8-f6 g8-h6 a7-a5 b7-b5 c7-c5 d7-d5 e7-e5 f7-f5 g7-g5 h7-h5 "
       "a7-a6 b7-b6 c7-c6 d7-d6 e7-e6 f7-f6 g7-g6 h7-h6"},
      {"castling first, king side before queen side", "4k3/8/8/8/8/8/8/R3K2R w KQ -", QUIET,
       "e1-g1 e1-c1 h1-h8 h1-h7 h1-h6 h1-h5 h1-h4 h1-h3 h1-h2 h1-g1 h1-f1 a1-a8 a1-a7 a1-a6 a1-a5 a1-a4 a1-a3 "
       "a1-a2 a1-d1 a1-c1 a1-b1 e1-f2 e1-e2 e1-d2 e1-f1 e1-d1"},
      {"queen side allowed with b1 attacked", "1r2k3/8/8/8/8/8/8/R3K3 w Q -", QUIET,
       "e1-c1 a1-a8 a1-a7 a1-a6 a1-a5 a1-a4 a1-a3 a1-a2 a1-d1 a1-c1 a1-b1 e1-f2 e1-e2 e1-d2 e1-f1 e1-d1"},
      {"no queen side with d1 attacked (quiet moves are pseudo-legal)", "3rk3/8/8/8/8/8/8/R3K3 w Q -", QUIET,
       "a1-a8 a1-a7 a1-a6 a1-a5 a1-a4 a1-a3 a1-a2 a1-d1 a1-c1 a1-b1 e1-f2 e1-e2 e1-d2 e1-f1 e1-d1"},
      {"promotions, captures", "r3k3/1P6/8/8/8/8/8/4K3 w - -", CAPTURES, "b7-b8=Q b7xa8=Q(R)"},
      {"promotions, quiet", "r3k3/1P6/8/8/8/8/8/4K3 w - -", QUIET,
       "e1-f2 e1-e2 e1-d2 e1-f1 e1-d1 b7-b8=R b7-b8=B b7-b8=N b7xa8=R(R) b7xa8=B(R) b7xa8=N(R)"},
      {"black promotions, captures", "4k3/8/8/8/8/8/6p1/4K2R b - -", CAPTURES, "g2-g1=Q g2xh1=Q(R)"},
      {"en passant, both directions", "4k3/8/8/3PpP2/8/8/8/4K3 w - e6", CAPTURES, "f5xe6(P) d5xe6(P)"},
      {"black en passant, both directions", "4k3/8/8/8/3pPp2/8/8/4K3 b - e3", CAPTURES, "f4xe3(P) d4xe3(P)"},
      {"double check: king moves only", "4k3/8/8/8/1b5Q/8/8/r3K3 w - -", ESCAPES, "e1-f2 e1-e2"},
      {"rank check: no step away along the rank", "4k3/8/8/8/8/8/3R4/r3K3 w - -", ESCAPES, "e1-f2 e1-e2 d2-d1"},
      {"unprotected checker taken by the king", "4k3/8/8/8/8/8/3q4/4K3 w - -", ESCAPES, "e1xd2(Q) e1-f1"},
      {"pawn check: every free king step", "8/8/8/8/8/5k2/3p4/4K3 w - -", ESCAPES, "e1xd2(P) e1-f1 e1-d1"},
      {"pawn check answered en passant", "8/8/8/4k3/2pP4/8/8/4K3 b - d3", ESCAPES,
       "e5xd4(P) e5-e4 e5-f4 e5-d5 e5-f5 e5-d6 e5-e6 e5-f6 c4xd3(P)"},
      {"pushes before captures, promotions queen first", "r3K3/1P6/8/8/8/8/8/7k w - -", ESCAPES,
       "e8-f7 e8-e7 e8-d7 b7-b8=Q b7-b8=R b7-b8=B b7-b8=N b7xa8=Q(R) b7xa8=R(R) b7xa8=B(R) b7xa8=N(R)"},
  };
  for (const auto& c : cases) EXPECT_EQ(generated(c.fen, c.generator), c.moves) << c.what;
}

// At every in-check node, the legal escapes are exactly the legal captures and
// quiet moves; and outside check the two generators never repeat a move.
TEST(MoveGeneration, EscapesMatchFullGenerationOverWalks) {
  const char* positions[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "8/8/8/4k3/2pP4/8/8/4K3 b - d3",
  };
  int checked_nodes = 0;
  for (const char* fen : positions) {
    set_position(fen);
    walk_tree(3, [&](SearchContext* context, int ply, int wtm) {
      const BoardState& p = context->position;
      std::vector<PackedMove> full = legal_moves(context, ply, wtm);
      std::vector<PackedMove> sorted_full = full;
      // Sorting puts equal moves side by side for the duplicate check and makes the later
      // comparison independent of generation order.
      std::sort(sorted_full.begin(), sorted_full.end());
      ASSERT_EQ(std::adjacent_find(sorted_full.begin(), sorted_full.end()), sorted_full.end());
      // confirm_move_is_legal must accept each legal move. Nodes beyond ply 2 skip this.
      if (ply <= 2) {
        for (PackedMove m : full) ASSERT_EQ(confirm_move_is_legal(context, ply, wtm, m), 1);
      }
      // wtm is nonzero when White is to move, and 1 - wtm is the opponent. Nodes where the king is
      // not attacked end here.
      if (!square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm)) return;
      checked_nodes++;
      PackedMove list[MAX_POSITION_MOVES];
      PackedMove* end = produce_check_escapes(context, ply, wtm, list);
      std::vector<PackedMove> escapes;
      for (PackedMove* m = list; m < end; m++) {
        apply_move(context, ply, *m, wtm);
        // p refers to the live record, so after a king move this tests the king's new square. The
        // move is retracted whether it is kept or not, otherwise the next one would start from a
        // wrong board.
        if (!square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm)) escapes.push_back(*m);
        retract_move(context, ply, *m, wtm);
      }
      std::sort(escapes.begin(), escapes.end());
      ASSERT_EQ(escapes, sorted_full) << fen << " ply " << ply;
    });
  }
  // Makes sure the walks really reached positions in check, since the comparison is skipped
  // everywhere else.
  EXPECT_GT(checked_nodes, 100);
}

TEST(MoveGeneration, LegalityTest) {
  int wtm = set_position("4k3/4r3/8/8/8/8/4N3/4K3 w - -");
  SearchContext* main = &main_context();
  auto sq = [](const char* t) { return t[0] - 'a' + 8 * (t[1] - '1'); };
  EXPECT_EQ(confirm_move_is_legal(main, 0, wtm, make_move(sq("e2"), sq("c3"), PIECE_KNIGHT)), 0);  // pinned
  EXPECT_EQ(confirm_move_is_legal(main, 0, wtm, make_move(sq("e1"), sq("d1"), PIECE_KING)), 1);
  // The word claims to capture a pawn on d1, but that square is empty, so the move does not fit
  // the board.
  EXPECT_EQ(confirm_move_is_legal(main, 0, wtm, make_move(sq("e1"), sq("d1"), PIECE_KING, PIECE_PAWN)), 0);
  EXPECT_EQ(confirm_move_is_legal(main, 0, wtm, make_move(sq("e1"), sq("e3"), PIECE_KING)), 0);
  EXPECT_EQ(confirm_move_is_legal(main, 0, wtm, 0), 0);
  // The knight on e2 stands between the rook on e7 and its king. The king's own square shields
  // nothing.
  EXPECT_EQ(shields_own_king(main, WHITE, sq("e2")), 1);
  EXPECT_EQ(shields_own_king(main, WHITE, sq("e1")), 0);
  EXPECT_EQ(squares_between(8, sq("e1"), sq("e7")), 0u);  // wrong way round: e1 is below
  // Steps of -8 from e7 (52) pass 44, 36, 28, 20 and 12 before reaching e1 (4): five squares, with
  // both ends left out.
  EXPECT_EQ(count_bits(squares_between(-8, sq("e1"), sq("e7"))), 5);
  // The distance of 48 can be divided by 3, yet 3 is not a step along a rank, file or diagonal, so
  // the set is empty.
  EXPECT_EQ(squares_between(3, sq("e1"), sq("e7")), 0u);
}

}  // namespace
