/*
 * Checks the reading and writing of moves as text. The parse cases compare both the move found and
 * the exact message printed on a refusal; the format cases compare a short and a long text,
 * selected by options.output. A round trip then joins the two directions, since each text written
 * must read back as the same move word. options and interface_state are global, so a test that
 * changes them puts them back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board_helpers.h"
#include "core/state.h"

namespace {

// Numbers the squares by file and then rank: "d2" gives 3 + 8 = 11. The text is not checked.
int sq(const char* t) { return t[0] - 'a' + 8 * (t[1] - '1'); }

std::string coordinates(PackedMove m) {
  // A zero word is how the parser says that it found no move. It gets a text of its own so that it
  // can't be taken for squares.
  if (!m) return "0";
  std::string text = {char('a' + file_of(move_from(m))), char('1' + rank_of(move_from(m))),
                      char('a' + file_of(move_to(m))), char('1' + rank_of(move_to(m)))};
  // The letter is a capital whatever the input used, so "e8=q" and "e7e8q" both come out as
  // "e7e8Q".
  if (move_promotion(m)) text += " PNK BRQ"[move_promotion(m)];
  return text;
}

// Runs the parse and captures what it printed.
struct ParseResult {
  std::string move;
  // Stays empty for an accepted move and also for an empty input, which is refused without a
  // message.
  std::string printed;
};
ParseResult parse(const char* text, int wtm) {
  // Text still in the buffer must go out before the capture starts, or it would turn up in the
  // captured output.
  fflush(stdout);
  testing::internal::CaptureStdout();
  // With both flags 0 the moves come from the board, not from the stored opponent list, and
  // refusals are printed, which the message column relies on.
  PackedMove m = parse_move_algebraic(&main_context(), text, 0, wtm, 0, 0);
  std::string printed = testing::internal::GetCapturedStdout();
  return {coordinates(m), printed};
}

// The message tells the kinds of refusal apart: unrecognizable for a text that can't be read,
// ambiguous when several moves fit, and plain illegal when none does. "Nbd2" is ambiguous because
// knights on b1 and b3 both reach d2, while "Nb1-d2" names one. "e8" is ambiguous because each
// promotion piece fits. In short algebraic form "+" is a condition: "e4+" from the start gives no
// check and is refused, yet "e4#" and "e2e4+" pass.
TEST(Notation, ParsesSpellings) {
  struct Case {
    const char* fen;
    const char* text;
    const char* move;     // coordinates, or "0"
    const char* message;  // what is printed
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4", "e2e4", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4", "e2e4", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2-e4", "e2e4", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Pe4", "e2e4", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "pe4", "e2e4", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4#", "e2e4", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4+", "0", "Illegal move: e4+\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Nf3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "nf3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Ngf3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "N1f3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Ng1f3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Ng1-f3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "g1f3", "g1f3", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Nxf3", "0", "Illegal move: Nxf3\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e", "0", "Illegal move (ambiguous): e\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "N", "0", "Illegal move (ambiguous): N\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "E4", "0", "Illegal move (unrecognizable): E4\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "xyz", "0", "Illegal move (unrecognizable): xyz\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "N9f3", "0", "Illegal move (unrecognizable): N9f3\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "bb3", "0", "Illegal move: bb3\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "", "0", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", "Nf6", "g8f6", ""},
      // Long forms keep their origin square.
      {"4k3/8/8/8/8/1N3N2/8/1N2K3 w - -", "Nb1-d2", "b1d2", ""},
      {"4k3/8/8/8/8/1N3N2/8/1N2K3 w - -", "Nbd2", "0", "Illegal move (ambiguous): Nbd2\n"},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8=Q", "e7e8Q", ""},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8=q", "e7e8Q", ""},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8q", "e7e8Q", ""},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8=Q", "e7e8Q", ""},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8=N", "e7e8N", ""},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8", "0", "Illegal move (ambiguous): e8\n"},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8q", "0", "Illegal move (unrecognizable): e8q\n"},
      // A move followed by other text is no move: the tail is not ignored.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4$14", "0", "Illegal move (unrecognizable): e4$14\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Ngf3nnnK", "0",
       "Illegal move (unrecognizable): Ngf3nnnK\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4#e5", "0", "Illegal move (unrecognizable): e4#e5\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Nf3+x", "0", "Illegal move (unrecognizable): Nf3+x\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4zz", "0", "Illegal move: e2e4zz\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4+", "e2e4", ""},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8=QQ", "0", "Illegal move (unrecognizable): e8=QQ\n"},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8", "0", "Illegal move: e7e8\n"},
      {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8=X", "0", "Illegal move: e8=X\n"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "exd6", "e5d6", ""},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", "e5d6", ""},
      {"4k3/8/8/8/8/8/1P6/4K3 w - -", "b3", "b2b3", ""},
      {"4k3/8/8/8/8/2n5/1P6/4K3 w - -", "bc3", "b2c3", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "O-O", "e1g1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "o-o", "e1g1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "0-0", "e1g1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "O-O+", "e1g1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "Kg1", "e1g1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "e1g1", "e1g1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "O-O-O", "e1c1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "O-O-O#", "e1c1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "0-0-0", "e1c1", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R b KQk -", "O-O", "e8g8", ""},
      {"4k2r/8/8/8/8/8/8/R3K2R b KQk -", "O-O-O", "0", "Illegal move: O-O-O\n"},
  };
  for (const auto& c : cases) {
    // The side to move comes from the FEN and must go to the parser as well: the same "O-O" is
    // e1g1 for White and e8g8 for Black.
    int wtm = set_position(c.fen);
    ParseResult result = parse(c.text, wtm);
    EXPECT_EQ(result.move, c.move) << c.fen << " \"" << c.text << "\"";
    EXPECT_EQ(result.printed, c.message) << c.fen << " \"" << c.text << "\"";
  }
}

// The origin is shortened to the file if that is enough, else to the rank, else both are written.
// With knights on b1, b3 and f3 all reaching d2, f3 is alone on its file and gives "Nfd2". The
// knight on b1 shares its file with b3 but is alone on its rank, giving "N1d2". The one on b3
// shares its file with one knight and its rank with the other, so it needs "Nb3d2".
TEST(Notation, FormatsShortestUnambiguousText) {
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    int promotion;
    const char* text;
    // The long form writes the whole origin square, except for castling, which reads the same in
    // both forms.
    const char* long_text;
  } cases[] = {
      {"4k3/8/8/8/8/1N3N2/8/1N2K3 w - -", "b1", "d2", 0, "N1d2", "Nb1d2"},
      {"4k3/8/8/8/8/1N3N2/8/1N2K3 w - -", "b3", "d2", 0, "Nb3d2", "Nb3d2"},
      {"4k3/8/8/8/8/1N3N2/8/1N2K3 w - -", "f3", "d2", 0, "Nfd2", "Nf3d2"},
      {"4k3/8/8/8/R6R/8/8/4K3 w - -", "a4", "e4", 0, "Rae4+", "Ra4e4+"},
      {"4k3/8/8/8/R6R/8/8/4K3 w - -", "h4", "e4", 0, "Rhe4+", "Rh4e4+"},
      {"4k3/R7/8/8/8/8/R7/4K3 w - -", "a7", "a5", 0, "R7a5", "Ra7a5"},
      {"4k3/R7/8/8/8/8/R7/4K3 w - -", "a2", "a5", 0, "R2a5", "Ra2a5"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5", "d6", 0, "exd6", "e5xd6"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2", "e4", 0, "e4", "e2e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "g1", "f3", 0, "Nf3", "Ng1f3"},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - -", "b7", "a8", PIECE_QUEEN, "bxa8=Q+", "b7xa8=Q+"},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - -", "b7", "b8", PIECE_KNIGHT, "b8=N", "b7b8=N"},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1", "a8", 0, "Ra8#", "Ra1a8#"},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "e1", "g1", 0, "O-O", "O-O"},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQk -", "e1", "c1", 0, "O-O-O", "O-O-O"},
      {"5k2/8/8/8/8/8/8/4K2R w K -", "e1", "g1", 0, "O-O+", "O-O+"},
  };
  for (const auto& c : cases) {
    int wtm = set_position(c.fen);
    SearchContext* main = &main_context();
    int piece = main->position.board[sq(c.from)];
    // The board stores Black's men as negative numbers, while make_move takes the plain kind.
    piece = piece < 0 ? -piece : piece;
    int captured = main->position.board[sq(c.to)];
    captured = captured < 0 ? -captured : captured;
    // A pawn that changes file onto an empty square captures en passant. For e5 to d6 the board
    // shows 0 on d6, so the captured pawn has to be filled in here for the word to be a capture.
    if (piece == PIECE_PAWN && file_of(sq(c.from)) != file_of(sq(c.to)) && !captured) captured = PIECE_PAWN;
    PackedMove move = make_move(sq(c.from), sq(c.to), piece, captured, c.promotion);
    // A check or mate mark such as the one in "Ra8#" depends on the position after the move, so
    // the record is compared to show that formatting leaves no trace in it.
    BoardState before = main->position;
    options.output = 0;
    EXPECT_STREQ(format_move_algebraic(main, move, 0, wtm).text, c.text) << c.fen;
    options.output = 1;
    EXPECT_STREQ(format_move_algebraic(main, move, 0, wtm).text, c.long_text) << c.fen;
    options.output = 0;
    EXPECT_EQ(std::memcmp(&before, &main->position, sizeof before), 0);
  }
  // The zero word has a text of its own instead of a pair of squares.
  EXPECT_STREQ(format_move_algebraic(&main_context(), 0, 0, WHITE).text, "null");
}

// Both calls are finished before snprintf reads either text, so each result needs storage of its
// own; with one shared buffer the same move would be printed twice. The moves are e2 to e4 (12,
// 28) and g1 to f3 (6, 21).
TEST(Notation, TwoTextsInOnePrintStayApart) {
  int wtm = set_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  SearchContext* main = &main_context();
  char line[64];
  std::snprintf(line, sizeof line, "%s %s", format_move_algebraic(main, make_move(12, 28, PIECE_PAWN), 0, wtm).text,
                format_move_algebraic(main, make_move(6, 21, PIECE_KNIGHT), 0, wtm).text);
  EXPECT_STREQ(line, "e4 Nf3");
}

TEST(Notation, StoredListMatchesWithoutCheckFilter) {
  int wtm = set_position("4k3/8/8/8/8/8/8/R3K3 w - -");
  SearchContext* main = &main_context();
  PackedMove rook = make_move(0, 3, PIECE_ROOK);
  // Slot 0 is left empty on purpose and still counted, so the matching has to pass over it to
  // reach the rook move.
  interface_state.opponent_move_list[0] = 0;
  interface_state.opponent_move_list[1] = rook;
  interface_state.opponent_move_count = 2;
  // The rook on d1 does not attack the king on e8, so the "+" is untrue. Matching against the
  // stored list lets it pass, while matching against the board refuses the move.
  EXPECT_EQ(parse_move_algebraic(main, "Rd1+", 0, wtm, 1, 1), rook);
  EXPECT_EQ(parse_move_algebraic(main, "Rd1+", 0, wtm, 1, 0), 0u);
  EXPECT_EQ(parse_move_algebraic(main, "a1a1", 0, wtm, 1, 1), 0u);  // an empty slot names nothing
  // Empties the global list again so that later tests don't find the rook move in it.
  interface_state.opponent_move_count = 0;
}

// Every legal move of every node of short walks formats to a text that parses
// back to the same move, in both the short and the long form.
TEST(Notation, RoundTripOverWalks) {
  int moves_seen = 0;
  for (const char* fen : WALK_POSITIONS) {
    set_position(fen);
    walk_tree(2, [&](SearchContext* context, int ply, int wtm) {
      for (PackedMove m : legal_moves(context, ply, wtm)) {
        for (int long_form = 0; long_form < 2; long_form++) {
          options.output = long_form;
          MoveText text = format_move_algebraic(context, m, ply, wtm);
          // The whole word is compared, so captured piece and promotion must come back as well as
          // the squares. The position has not changed since the text was made, which is what makes
          // the text unambiguous.
          ASSERT_EQ(parse_move_algebraic(context, text.text, ply, wtm, 1, 0), m) << fen << " " << text.text;
        }
        // Counts each move once although it is checked in two forms.
        moves_seen++;
      }
    });
  }
  // A failed assertion above leaves only the callback, not the test, so this reset is still
  // reached.
  options.output = 0;
  EXPECT_GT(moves_seen, 10000);
}

}  // namespace
