/*
 * Plays single moves and short lines with apply_move, checks the fields they touch, and mostly
 * takes them back with retract_move. A move applied at ply n starts from ply_state[n] and leaves
 * its castling and en-passant state in ply_state[n + 1], so a test first copies ply_state[0] to
 * the ply it starts from. Moves come back in reverse order with the same ply, move word and side.
 * count_board_state_faults is the cross-check, as it compares the incremental fields with the
 * board.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "board_helpers.h"
#include "core/state.h"
#include "test_support.h"

namespace {

// Squares count from a1 = 0 to h8 = 63, file first: "f6" gives 5 + 8 * 5 = 45. The text is not
// checked.
PackedMove at(const char* text) { return PackedMove(text[0] - 'a' + 8 * (text[1] - '1')); }
// Piece, captured and promotion are kinds without a colour, and 0 means none. The colour goes to
// apply_move as its last argument.
PackedMove move_of(const char* from, const char* to, int piece, int captured = 0, int promotion = 0) {
  return make_move(int(at(from)), int(at(to)), piece, captured, promotion);
}

// At every node of short walks: make then unmake of every pseudo-legal move
// leaves the record bit for bit, and the incremental record agrees with a
// recomputation from the board.
TEST(MakeMove, RestoresRecordAndKeepsKeysOverWalks) {
  for (const char* fen : WALK_POSITIONS) {
    set_position(fen);
    int nodes = 0;
    walk_tree(3, [&](SearchContext* context, int ply, int wtm) {
      nodes++;
      ASSERT_EQ(count_board_state_faults(context, ply), 0) << fen << " ply " << ply;
      PackedMove list[MAX_POSITION_MOVES];
      // The inner call writes the captures and returns their end, and the quiet moves go on from
      // there, so the list holds both without a gap.
      PackedMove* end = produce_quiet_moves(context, ply, wtm, produce_capture_moves(context, ply, wtm, list));
      // One snapshot serves all moves of the node, so anything a move leaves behind shows at once.
      // The state of this ply is compared too, because a move may write its result only to the
      // next ply.
      BoardState before = context->position;
      PlyState state_before = context->ply_state[ply];
      for (PackedMove* m = list; m < end; m++) {
        apply_move(context, ply, *m, wtm);
        retract_move(context, ply, *m, wtm);
        ASSERT_EQ(std::memcmp(&before, &context->position, sizeof before), 0) << fen << " move " << *m;
        ASSERT_EQ(std::memcmp(&state_before, &context->ply_state[ply], sizeof state_before), 0);
      }
    });
    // Without this a walk that visits next to nothing would pass.
    EXPECT_GT(nodes, 1000) << fen;
  }
}

TEST(MakeMove, EnPassantTargetOnlyBesideEnemyPawn) {
  SearchContext* main = prepare_engine_for_tests();
  main->ply_state[1] = main->ply_state[0];
  u64 key = main->position.hash_key;
  apply_move(main, 1, move_of("e2", "e4", PIECE_PAWN), WHITE);
  // No black pawn stands on d4 or f4, so no target is set and the key changes by the two pawn
  // terms alone.
  EXPECT_EQ(main->ply_state[2].ep_target, 0);
  EXPECT_EQ(main->position.hash_key,
            key ^ piece_keys[WHITE][PIECE_PAWN][at("e2")] ^ piece_keys[WHITE][PIECE_PAWN][at("e4")]);
  apply_move(main, 2, move_of("d7", "d5", PIECE_PAWN), BLACK);
  apply_move(main, 3, move_of("e4", "e5", PIECE_PAWN), WHITE);
  apply_move(main, 4, move_of("f7", "f5", PIECE_PAWN), BLACK);
  // The white pawn is on e5 by now, right beside f5, so this double step does leave a target.
  EXPECT_EQ(main->ply_state[5].ep_target, at("f6"));
  EXPECT_EQ(count_board_state_faults(main, 5), 0);
  // The word names a captured pawn although f6 is empty. The pawn that disappears stands on f5,
  // which is why that square is checked below.
  PackedMove capture = move_of("e5", "f6", PIECE_PAWN, PIECE_PAWN);
  apply_move(main, 5, capture, WHITE);
  EXPECT_EQ(main->position.board[at("f5")], 0);
  EXPECT_EQ(main->position.black_pawns, 7);
  EXPECT_EQ(main->position.TotalPieces, 31);
  EXPECT_EQ(count_board_state_faults(main, 6), 0);
  retract_move(main, 5, capture, WHITE);
  // Black men are stored on the board as negative kinds.
  EXPECT_EQ(main->position.board[at("f5")], -PIECE_PAWN);
}

TEST(MakeMove, CastlingAndRookRights) {
  set_position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  SearchContext* main = &main_context();
  main->ply_state[3] = main->ply_state[0];
  u64 key = main->position.hash_key;
  // Castling is written as the king's own two-square move; apply_move has to bring the rook from
  // h1 to f1 itself.
  PackedMove castle = move_of("e1", "g1", PIECE_KING);
  apply_move(main, 3, castle, WHITE);
  // Bit 1 is the king side and bit 2 the queen side, so both rights make 3. Castling turns this
  // into -3, and the later move of the castled rook must leave it alone.
  EXPECT_EQ(main->ply_state[4].white_castling, -3);
  EXPECT_EQ(main->position.board[at("f1")], PIECE_ROOK);
  EXPECT_EQ(main->position.board[at("h1")], 0);
  // Both castling terms drop out of the key, the king goes from 4 to 6 and the rook from 7 to 5.
  EXPECT_EQ(main->position.hash_key, key ^ castle_key(WHITE, 1) ^ castle_key(WHITE, 2) ^
                                         piece_keys[WHITE][PIECE_KING][4] ^ piece_keys[WHITE][PIECE_KING][6] ^
                                         piece_keys[WHITE][PIECE_ROOK][7] ^ piece_keys[WHITE][PIECE_ROOK][5]);
  EXPECT_EQ(count_board_state_faults(main, 4), 0);
  // After castling a rook leaving its corner changes nothing.
  apply_move(main, 4, move_of("a8", "a7", PIECE_ROOK), BLACK);
  // The a8 rook takes the queen-side bit with it: 3 becomes 1.
  EXPECT_EQ(main->ply_state[5].black_castling, 1);
  apply_move(main, 5, move_of("f1", "f2", PIECE_ROOK), WHITE);
  EXPECT_EQ(main->ply_state[6].white_castling, -3);
  retract_move(main, 5, move_of("f1", "f2", PIECE_ROOK), WHITE);
  retract_move(main, 4, move_of("a8", "a7", PIECE_ROOK), BLACK);
  retract_move(main, 3, castle, WHITE);

  main->ply_state[1] = main->ply_state[0];
  apply_move(main, 1, move_of("a1", "a2", PIECE_ROOK), WHITE);
  EXPECT_EQ(main->ply_state[2].white_castling, 1);
  retract_move(main, 1, move_of("a1", "a2", PIECE_ROOK), WHITE);
  key = main->position.hash_key;
  // One capture costs both sides their king-side right, as one rook leaves h1 and the other is
  // taken on h8: 3 becomes 2 for each.
  PackedMove take = move_of("h1", "h8", PIECE_ROOK, PIECE_ROOK);
  apply_move(main, 1, take, WHITE);
  EXPECT_EQ(main->ply_state[2].black_castling, 2);
  EXPECT_EQ(main->ply_state[2].white_castling, 2);
  EXPECT_EQ(main->position.hash_key, key ^ castle_key(BLACK, 1) ^ castle_key(WHITE, 1) ^
                                         piece_keys[WHITE][PIECE_ROOK][7] ^ piece_keys[WHITE][PIECE_ROOK][63] ^
                                         piece_keys[BLACK][PIECE_ROOK][63]);
  EXPECT_EQ(count_board_state_faults(main, 2), 0);
  retract_move(main, 1, take, WHITE);
}

TEST(MakeMove, PromotionWithCaptureKeepsSliderSets) {
  set_position("r3k3/1P6/8/8/8/8/8/4K3 w - -");
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  BoardState before = main->position;
  PackedMove promote = move_of("b7", "a8", PIECE_PAWN, PIECE_ROOK, PIECE_QUEEN);
  apply_move(main, 1, promote, WHITE);
  // A rook leaves a8 and a queen arrives there in the same move, so clearing the captured rook
  // must not take the queen's bit away.
  EXPECT_TRUE(main->position.rooks_queens & square_mask[at("a8")]);
  EXPECT_TRUE(main->position.bishops_queens & square_mask[at("a8")]);
  // The new queen is the only man left besides the kings, and the sum is positive for White.
  EXPECT_EQ(main->position.material_evaluation, 900);
  EXPECT_EQ(count_board_state_faults(main, 2), 0);
  retract_move(main, 1, promote, WHITE);
  EXPECT_EQ(std::memcmp(&before, &main->position, sizeof before), 0);
  PackedMove knight = move_of("b7", "a8", PIECE_PAWN, PIECE_ROOK, PIECE_KNIGHT);
  apply_move(main, 1, knight, WHITE);
  // A knight belongs to no slider set and the only rook has been taken, so the set must be empty.
  EXPECT_EQ(main->position.rooks_queens, 0u);
  EXPECT_EQ(count_board_state_faults(main, 2), 0);
  retract_move(main, 1, knight, WHITE);
  EXPECT_EQ(std::memcmp(&before, &main->position, sizeof before), 0);
}

TEST(MakeMove, AttackTestSeesThroughEmptyLinesOnly) {
  set_position("4k3/8/8/8/3p4/8/1B6/4K3 w - -");
  SearchContext* main = &main_context();
  // The third argument is the attacking side. The first man on the bishop's line is itself
  // attacked, whatever its colour; the squares behind it are not.
  EXPECT_TRUE(square_under_attack(main, at("c3"), WHITE));
  EXPECT_TRUE(square_under_attack(main, at("d4"), WHITE));
  EXPECT_FALSE(square_under_attack(main, at("e5"), WHITE));  // the black pawn blocks
  set_position("4k3/8/8/8/3P4/8/1B6/4K3 w - -");
  // Own men block as well: e5 is attacked by the d4 pawn, f6 by nobody.
  EXPECT_TRUE(square_under_attack(main, at("e5"), WHITE));
  EXPECT_FALSE(square_under_attack(main, at("f6"), WHITE));
}

}  // namespace
