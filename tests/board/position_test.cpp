/*
 * Covers the way a position gets into the engine and how its record is checked: reading FEN
 * records, choosing the start position, drawing the board and comparing derived fields with the
 * men on the board. The tests work on global state (the main context, game, search_globals and the
 * stored start text), so each first sets a known position, and some deliberately spoil fields to
 * see them reset or reported. Messages go to standard output and are captured and compared word
 * for word. A refused FEN must leave the previous position as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/make_move.h"
#include "board/position.h"
#include "board_helpers.h"
#include "control/game_record.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "search/move_picker.h"
#include "test_support.h"

namespace {

// Only four fields: the two move counters at the end may be left out.
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

std::string captured_set_up(const std::string& fen) {
  // Flushes first so that earlier buffered text does not count as a message of this set-up. The
  // side returned by set_position is dropped; callers read it from game.side_to_move.
  fflush(stdout);
  testing::internal::CaptureStdout();
  set_position(fen);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Records that must be accepted without a message. An en-passant target stays only if a pawn of
// the side to move stands beside the pawn that could be taken: with Black's pawn on a5, White's
// pawn on b5 keeps a6 (square 40), while one on h5 does not.
TEST(FenSetUp, FieldsAndMessages) {
  struct Case {
    const char* fen;
    const char* message;
    // Castling rights add up from 1 for the king side and 2 for the queen side, so "Kq" gives
    // White 1 and Black 2.
    int side, white_castling, black_castling;
    const char* ep;           // "" for none
    const char* board_after;  // FEN board field of the result, or "" when unchecked
  } cases[] = {
      {START, "", WHITE, 3, 3, "", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"},
      {"4k3/8/8/8/8/8/8/4K3 b - -", "", BLACK, 0, 0, "", ""},
      // Castling letters; en-passant targets.
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", "", WHITE, 1, 2, "", ""},
      // Only a target the side to move can take is kept; one it cannot take is dropped silently.
      {"4k3/8/8/4p3/8/8/8/4K3 w - e6", "", WHITE, 0, 0, "", ""},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - e6", "", WHITE, 0, 0, "e6", ""},
      {"4k3/8/8/pP6/8/8/8/4K3 w - a6", "", WHITE, 0, 0, "a6", ""},
      {"4k3/8/8/p6P/8/8/8/4K3 w - a6", "", WHITE, 0, 0, "", ""},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", "", BLACK, 0, 0, "e3", ""},
      // The largest counters accepted.
      {"4k3/8/8/8/8/8/8/4K3 w - - 9999 9999", "", WHITE, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    // Starts from a different position with Black to move, so that a set-up that did nothing could
    // not pass by leftovers.
    set_position("8/8/8/3k4/8/3K4/8/8 b - -");
    std::string printed = captured_set_up(c.fen);
    const SearchContext& main = main_context();
    const PlyState& state = main.ply_state[0];
    EXPECT_EQ(printed, c.message) << c.fen;
    EXPECT_EQ(game.side_to_move, c.side) << c.fen;
    EXPECT_EQ(state.white_castling, c.white_castling) << c.fen;
    EXPECT_EQ(state.black_castling, c.black_castling) << c.fen;
    // Square 0 also means no target. That is free of conflict, as a1 can't be an en-passant
    // square.
    int ep = c.ep[0] ? c.ep[0] - 'a' + 8 * (c.ep[1] - '1') : 0;
    EXPECT_EQ(state.ep_target, ep) << c.fen;
    EXPECT_EQ(count_board_state_faults(&main_context(), 0), 0) << c.fen;
    if (c.board_after[0]) {
      std::string expected = c.board_after;
      // Compare square by square against a fresh set-up of the expected field.
      int8_t board[64];
      // The set-up that follows overwrites the global record, so the board must be copied first.
      std::memcpy(board, main.position.board, 64);
      captured_set_up(expected + " w - -");
      EXPECT_EQ(std::memcmp(board, main.position.board, 64), 0) << c.fen;
    }
  }
}

// One record per rule. "5P3" makes 5 + 1 + 3 = 9 squares and "4K2" only 7. Limits on men count
// promotions: fifteen queens are too many since eight pawns and the first queen allow nine, and
// with eight pawns still there a second queen is too many. The target e6 is refused with a pawn on
// e7, because the pawn on e5 can't have just come from there. The counter 9223372036854775808 is
// one more than a signed 64-bit number holds, and must be refused rather than wrap round.
TEST(FenSetUp, RefusedBoardsLeaveThePositionAlone) {
  struct Case {
    const char* fen;
    const char* message;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/5P3 w - -", "more than 8 squares on one rank\n"},
      {"4k3/8/8/8/8/8/8/4K1Q1Q w - -", "more than 8 squares on one rank\n"},
      // Exactly eight ranks of exactly eight squares, nothing else: a board
      // read only in part would be a different position.
      {"4k3/8/8/8/8/8/8/4K3/R7 w - -", "more than 8 ranks\n"},
      {"4k3/8/8/8/8/8/8/4K3/ w - -", "more than 8 ranks\n"},
      {"4k3/8/8/8/8/8/4K3 w - -", "fewer than 8 ranks\n"},
      {"4k3/9/8/8/8/8/8/4K3 w - -", "bad character in the board field: 9\n"},
      {"4k3/8/8/8/8/8/8/4K30 w - -", "bad character in the board field: 0\n"},
      {"4k3/8/8/8/8/8/8/4K3xR w - -", "bad character in the board field: x\n"},
      {"4k3/7/8/8/8/8/8/4K3 w - -", "fewer than 8 squares on one rank\n"},
      {"4k3/8/8/8/8/8/8/4K2 w - -", "fewer than 8 squares on one rank\n"},
      {"4k3//8/8/8/8/8/4K3 w - -", "fewer than 8 squares on one rank\n"},
      {"4k3/8/8/8/8/8/8/8 w - -", "ERROR-- each side must have exactly one king\n"},
      {"4k3/8/8/8/8/8/8/3KK3 w - -", "ERROR-- each side must have exactly one king\n"},
      {"4k2P/8/8/8/8/8/8/4K3 w - -", "ERROR-- a pawn can not stand on the first or last rank\n"},
      {"4k3/8/8/8/8/8/8/p3K3 b - -", "ERROR-- a pawn can not stand on the first or last rank\n"},
      {"QQQQkQQQ/QQQQQQQQ/8/8/8/8/8/4K3 w - -", "ERROR-- more men than one side can have\n"},
      {"4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - -", "ERROR-- more men than one side can have\n"},
      {"", "fewer than 8 ranks\n"},
      // Every later field is judged too: a bad one refuses the whole record.
      {"4k3/8/8/8/8/8/8/4K3 x - -", "side to move is bad\n"},
      {"4k3/8/8/8/8/8/8/4K3 W - -", "side to move is bad\n"},
      {"4k3/8/8/8/8/8/8/4K3", "side to move is bad\n"},
      {"4k3/8/8/8/8/8/8/4K2R w Kx -", "castling status is bad.\n"},
      {"r3k3/8/8/8/8/8/8/R3K2R w KQkq -", "ERROR-- castling status does not match board position\n"},
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -", "ERROR-- castling status does not match board position\n"},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - e5", "enpassant status is bad (must be on 3rd/6th rank only.\n"},
      {"4k3/8/8/8/3pP3/8/8/4K3 w - e3", "enpassant status is bad (must be on 3rd/6th rank only.\n"},
      {"4k3/4p3/8/4pP2/8/8/8/4K3 w - e6", "enpassant status is bad (must be on 3rd/6th rank only.\n"},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - z9", "enpassant status is bad.\n"},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - e6x", "enpassant status is bad.\n"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "ERROR-- move counters must be numbers from 0 to 9999\n"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 9223372036854775808", "ERROR-- move counters must be numbers from 0 to 9999\n"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 12x 1", "ERROR-- move counters must be numbers from 0 to 9999\n"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 10000 1", "ERROR-- move counters must be numbers from 0 to 9999\n"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 10000", "ERROR-- move counters must be numbers from 0 to 9999\n"},
      // The side not to move in check, kings side by side, a king the side to move attacks.
      {"4k3/8/8/8/8/8/8/4RK2 w - -", "ERROR side not on move is in check!\n"},
      {"8/8/8/8/8/8/k7/K7 b - -", "ERROR side not on move is in check!\n"},
      {"4k3/8/8/8/8/8/3p4/4K3 b - -", "ERROR side not on move is in check!\n"},
      {"4k3/8/3N4/8/8/8/8/4K3 w - -", "ERROR side not on move is in check!\n"},
      {"4k3/8/8/8/1b6/8/8/4K3 b - -", "ERROR side not on move is in check!\n"},
  };
  for (const auto& c : cases) {
    // Black is to move here while most of the records say "w", so a refusal that had already taken
    // over the side would be noticed below.
    set_position("8/8/8/3k4/8/3K4/8/8 b - -");
    BoardState before = main_context().position;
    std::string printed = captured_set_up(c.fen);
    EXPECT_EQ(printed, c.message) << c.fen;
    // Comparing the whole record shows that nothing was written before the refusal, even when the
    // fault is in the last field.
    EXPECT_EQ(std::memcmp(&before, &main_context().position, sizeof before), 0) << c.fen;
    EXPECT_EQ(game.side_to_move, BLACK) << c.fen;
  }
}

// After the pawn's step to e4 no black pawn stands on d4 or f4, so e3 can't be used. If it still
// entered the key, one position would have two keys, and repetition_list, which holds keys, would
// not see them as equal.
TEST(FenSetUp, UnusableEnPassantFieldLeavesTheSameKey) {
  set_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  u64 with_field = main_context().position.hash_key;
  EXPECT_EQ(main_context().ply_state[0].ep_target, 0);
  set_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(main_context().position.hash_key, with_field);
}

TEST(FenSetUp, FullSetUpResetsGameStateAndKeepFlagKeepsTheSide) {
  SearchContext* main = prepare_engine_for_tests();
  // The values are arbitrary; they only have to differ from what a full set-up leaves behind.
  main->killers[3][0] = 77;
  history_table[1][5] = 9;
  game.moves_since_book = 4;
  search_globals.in_opening = 1;
  set_position("4k3/8/8/8/8/8/8/4K3 b - -");
  EXPECT_EQ(main->killers[3][0], 0u);
  EXPECT_EQ(history_table[1][5], 0);
  EXPECT_EQ(game.moves_since_book, 0);
  EXPECT_EQ(search_globals.in_opening, 0);
  EXPECT_EQ(search_globals.in_middlegame, 1);
  EXPECT_EQ(main->repetition_count, 0);
  // The first slot already holds the key of the new position although the count is still 0.
  EXPECT_EQ(main->repetition_list[0], main->position.hash_key);

  // The set-up takes the FEN as separate words, one for each field, in writable memory.
  char storage[4][128] = {"4k3/8/8/8/8/8/8/4K3", "w", "-", "-"};
  char* words[4] = {storage[0], storage[1], storage[2], storage[3]};
  // The last argument is the keep flag. The words say "w", but the side stays Black from the
  // set-up before.
  setup_position_from_fen(&main->ply_state[0], 4, words, 1);
  EXPECT_EQ(game.side_to_move, BLACK);
}

TEST(StartPosition, StoredTextAndItsFallback) {
  SearchContext* main = prepare_engine_for_tests();
  // A usable stored text replaces the standard array. Only three men are on the board, and the
  // rook on square 7 is the one on h1.
  std::snprintf(start_fen_text, sizeof start_fen_text, "4k3/8/8/8/8/8/8/4K2R w K -");
  EXPECT_EQ(set_start_position(&main->ply_state[0]), SETUP_FROM_TEXT);
  EXPECT_EQ(main->position.board[7], PIECE_ROOK);
  EXPECT_EQ(main->position.TotalPieces, 3);
  EXPECT_EQ(main->ply_state[0].white_castling, 1);

  // A stored text that fails its own checks falls back to the standard array.
  std::snprintf(start_fen_text, sizeof start_fen_text, "4k3/8/8/8/8/8/8/4RK2 w - -");
  fflush(stdout);
  testing::internal::CaptureStdout();
  // The result tells the caller which position it got, as the fallback otherwise shows only in the
  // printed reason.
  EXPECT_EQ(set_start_position(&main->ply_state[0]), SETUP_STANDARD_ARRAY);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "ERROR side not on move is in check!\n");
  EXPECT_EQ(main->position.TotalPieces, 32);
  std::snprintf(start_fen_text, sizeof start_fen_text, "no kings here");
  // Cleared first, so that the 1 expected below can only come from the reset that follows.
  search_globals.in_opening = 0;
  // The capture keeps the refusal of the unreadable text out of the test output. In the call that
  // follows, set_start_position runs as an argument, so the board is set before reset_game_state
  // starts.
  testing::internal::CaptureStdout();
  // The game state is the caller's: a game from the standard array is in its opening.
  reset_game_state(main, RESET_FOR_START, set_start_position(&main->ply_state[0]));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(main->position.TotalPieces, 32);
  EXPECT_EQ(search_globals.in_opening, 1);
  // The stored text is global, and later tests would inherit it.
  start_fen_text[0] = 0;
}

TEST(Diagram, StartPosition) {
  prepare_engine_for_tests();
  char* text = nullptr;
  size_t size = 0;
  // The stream allocates the buffer itself. text and size are reliable only after the close below,
  // and the buffer has to be freed by the test.
  FILE* stream = open_memstream(&text, &size);
  write_board_diagram(stream, main_context().position);
  std::fclose(stream);
  const std::string rule = "       +---+---+---+---+---+---+---+---+\n";
  // Empty dark squares carry a dot and light ones stay blank. a6 is light, so rank 6 starts blank;
  // a5 is dark, so rank 5 starts with a dot. Black's men stand in brackets.
  const std::string light_first = "|   | . |   | . |   | . |   | . |\n";
  const std::string dark_first = "| . |   | . |   | . |   | . |   |\n";
  std::string expected = "\n" + rule + "    8  |(R)|(N)|(B)|(Q)|(K)|(B)|(N)|(R)|\n" + rule +
                         "    7  |(P)|(P)|(P)|(P)|(P)|(P)|(P)|(P)|\n" + rule + "    6  " + light_first + rule +
                         "    5  " + dark_first + rule + "    4  " + light_first + rule + "    3  " + dark_first +
                         rule + "    2  | P | P | P | P | P | P | P | P |\n" + rule +
                         "    1  | R | N | B | Q | K | B | N | R |\n" + rule +
                         "         a   b   c   d   e   f   g   h\n\n";
  EXPECT_EQ(std::string(text, size), expected);
  std::free(text);
}

TEST(ConsistencyCheck, ReportsEachBrokenField) {
  SearchContext* main = prepare_engine_for_tests();
  // Spoils two fields that do not depend on each other, so exactly two faults and two messages
  // must come out. The material is level at the start, which makes 5 the wrong value and 0 the
  // right one.
  main->position.material_evaluation += 5;
  main->position.black_pawns = 7;
  fflush(stdout);
  testing::internal::CaptureStdout();
  int faults = count_board_state_faults(main, 0);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(faults, 2);
  EXPECT_EQ(printed,
            "ERROR  material_evaluation is wrong, good=0, bad=5\n"
            "ERROR  black_pawns is wrong, good=8, bad=7\n");

  prepare_engine_for_tests();
  // Bit 63 - s stands for square s in the piece sets, so c3, square 18, is bit 45. The bit was
  // clear, so the XOR sets it.
  main->position.w_knight ^= u64(1) << (63 - 18);  // a knight on c3 that the board lacks
  testing::internal::CaptureStdout();
  // One extra bit upsets several derived fields at once, so the test looks for single messages
  // instead of counting faults.
  count_board_state_faults(main, 0);
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("ERROR white occupied squares is bad!\n"), std::string::npos);
  // The good value is worked out from the piece sets, not from the board: the start position has
  // 31, and the extra knight adds 3. For the same reason board[18] is reported as the wrong side,
  // with 2, a knight, expected.
  EXPECT_NE(printed.find("ERROR  white_pieces is wrong, good=34, bad=31\n"), std::string::npos);
  EXPECT_NE(printed.find("ERROR!  board[18]=0, should be 2\n"), std::string::npos);
  // The row starts at square 16, so the X in its third column is square 18. The second half of the
  // line shows the same rank without the knight.
  EXPECT_NE(printed.find("  16 - - X - - - - -      16 - - - - - - - - \n"), std::string::npos);
  // Repairs the global record for the tests that follow.
  prepare_engine_for_tests();
}

TEST(ConsistencyCheckDeathTest, EndsTheProgramAfterItsReport) {
  SearchContext* main = prepare_engine_for_tests();
  // One flipped bit makes the key disagree with the board. EXPECT_EXIT runs its statement in a
  // child process, so the exit does not end the test program.
  main->position.hash_key ^= 1;
  EXPECT_EXIT(verify_board_state(main, 0, make_move(12, 28, PIECE_PAWN), "Main(1)"), testing::ExitedWithCode(1), "");
  // The bit was flipped in this process, so it has to be flipped back here before the sound record
  // is checked.
  main->position.hash_key ^= 1;
  verify_board_state(main, 0, 0, "Main(2)");  // a sound record returns
}

}  // namespace
