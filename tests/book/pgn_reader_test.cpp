/*
 * Feeds PGN text to next_pgn_item through real files or a synthetic stream and checks what comes
 * out, then checks that move words turn into moves and that a whole game can be replayed. The
 * reader answers with a kind and leaves the word in the global input_line, with pgn_tags,
 * pgn_move_marks, pgn_game_ends and pgn_play_weight beside it, so results must be taken before the
 * next call. A call with a null file restarts the reader and has to come before each new file.
 * read_items gathers the words by kind, while item_trace also records tag lines, marks, game ends
 * and line numbers. Engine state is global too, so the tests begin by preparing the engine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "book/pgn_reader.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "core/state.h"
#include "test_support.h"

namespace {

// Three games: comments, a variation inside a variation, NAGs, both move
// number styles, annotation marks, glued comments and 0-0 castling.
const char* const GAMES =
    "[Event \"Club open\"]\n"
    "[EventDate \"2001.01.01\"]\n"
    "[Site \"Leeds\"]\n"
    "[Date \"2001.02.03\"]\n"
    "[Round \"4\"]\n"
    "[White \"Ann\"]\n"
    "[WhiteElo \"2100\"]\n"
    "[WhiteTitle \"FM\"]\n"
    "[Black \"Bob\"]\n"
    "[BlackFideId \"123\"]\n"
    "[UTCDate \"1999.09.09\"]\n"
    "[ECO \"C50\"]\n"
    "[Result \"1-0\"]\n"
    "\n"
    "1. e4 e5 2. Nf3 {best} Nc6 3. Bc4 $1 Bc5 (3... Nf6 4. Ng5 (4. d3) d5) 4. 0-0\n"
    "Nf6! 5. d3 d6?! 6. Nc3{a glued comment} Bg4 7... a6 1-0\n"
    "\n"
    "[Event \"Second\"]\n"
    "[Result \"1/2-1/2\"]\n"
    "\n"
    "1.d4 d5 2.c4 e6 {play 3} 1/2-1/2\n"
    "\n"
    "[Event \"Third\"]\n"
    "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n"
    "[Result \"0-1\"]\n"
    "\n"
    "1... Kd7 2. e4 Ke6 0-1\n"
    "\n"
    "[Event \"Fourth\"]\n"
    "[Result \"*\"]\n"
    "\n"
    "1. e4 {a comment that never closes\n"
    "e5 2. Nf3\n";

// One word handed out by the reader. The text is an owned copy because input_line is overwritten
// as reading goes on.
struct Item {
  int kind;
  std::string word;
};

// Returns the items of the text in order, up to the first negative kind. Tag lines are dropped
// here, but reading them still fills pgn_tags, which callers check afterwards.
std::vector<Item> read_items(const std::string& text, int mode) {
  std::string path = make_temporary_directory() + "/games.pgn";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before fopen reads it.
  std::ofstream(path, std::ios::binary) << text;
  FILE* file = std::fopen(path.c_str(), "r");
  std::vector<Item> items;
  next_pgn_item(nullptr, 0);
  for (;;) {
    int kind = next_pgn_item(file, mode);
    if (kind < 0) break;
    if (kind != PGN_TAG_LINE) items.push_back({kind, input_line});
  }
  std::fclose(file);
  return items;
}

// Puts a space after each word, the last one included, so expected strings end in a space.
std::string words_of(const std::vector<Item>& items, int kind) {
  std::string text;
  for (const Item& item : items)
    if (item.kind == kind) text += item.word + " ";
  return text;
}

TEST(PgnReader, MainlineMovesAndResultsInOrder) {
  prepare_engine_for_tests();
  std::vector<Item> items = read_items(GAMES, 0);
  // Result markers arrive without their first character: 1-0 as "-0", 1/2-1/2 as "/2-1/2" and 0-1
  // as "-1", while castling 0-0 stays whole. The variation after 3. Bc4 Bc5 adds no moves, and in
  // the fourth game the unclosed comment swallows e5 and Nf3, leaving only e4.
  EXPECT_EQ(words_of(items, PGN_MOVE_WORD),
            "e4 e5 Nf3 Nc6 Bc4 Bc5 0-0 Nf6 d3 d6 Nc3 Bg4 a6 -0 "
            "d4 d5 c4 e6 /2-1/2 "
            "Kd7 e4 Ke6 -1 "
            "e4 ");
  EXPECT_EQ(words_of(items, PGN_COMMENT_WORD), "");
}

TEST(PgnReader, ModeOneHandsOutCommentsAndVariationsWithMoves) {
  prepare_engine_for_tests();
  std::vector<Item> items = read_items(GAMES, 1);
  // The first word that begins with a letter: nested variations are one item,
  // and the comment left open at the end of the file gives none.
  EXPECT_EQ(words_of(items, PGN_COMMENT_WORD), "best Nf6 a play ");
  // The 28 characters end inside the main line's Nf6. The variation's own Nf6 stands between Bc5
  // and 0-0 in the text, so it would show up here if it were handed out as a move.
  EXPECT_EQ(words_of(items, PGN_MOVE_WORD).substr(0, 28), "e4 e5 Nf3 Nc6 Bc4 Bc5 0-0 Nf");
}

TEST(PgnReader, TagsAreMatchedByExactNameAndFenSetsUpThePosition) {
  SearchContext* main = prepare_engine_for_tests();
  // The old stream is closed before its pointer is overwritten. The test later closes its own file
  // and stores nullptr, so that this same check in another test does not close it twice.
  if (interface_state.game_file) std::fclose(interface_state.game_file);
  interface_state.game_file = std::tmpfile();
  std::string path = make_temporary_directory() + "/games.pgn";
  std::ofstream(path, std::ios::binary) << GAMES;
  FILE* file = std::fopen(path.c_str(), "r");
  next_pgn_item(nullptr, 0);
  // Up to the first move word of the first game.
  int kind;
  // The body is empty because the tag lines are read only for their effect on pgn_tags. The loop
  // leaves the first other item in kind and input_line.
  while ((kind = next_pgn_item(file, 0)) == PGN_TAG_LINE) {
  }
  EXPECT_STREQ(input_line, "e4");
  // The near misses in the first game would spoil these values if names were matched by prefix:
  // EventDate would replace the event, WhiteTitle would make White "FM", BlackFideId would make
  // Black "123" and UTCDate would change the date.
  EXPECT_STREQ(pgn_tags.event, "Club open");
  EXPECT_STREQ(pgn_tags.site, "Leeds");
  EXPECT_STREQ(pgn_tags.date, "2001.02.03");
  EXPECT_STREQ(pgn_tags.round, "4");
  EXPECT_STREQ(pgn_tags.white, "Ann");
  EXPECT_STREQ(pgn_tags.white_elo, "2100");
  EXPECT_STREQ(pgn_tags.black, "Bob");
  EXPECT_STREQ(pgn_tags.result, "1-0");
  // On to the third game: its FEN tag sets up the position before its first move.
  while (!(next_pgn_item(file, 0) == PGN_MOVE_WORD && !std::strcmp(input_line, "Kd7"))) {
  }
  EXPECT_STREQ(pgn_tags.event, "Third");
  EXPECT_EQ(game.side_to_move, BLACK);
  // Squares count from a1 = 0 along the ranks, so 4 is e1 and 12 is e2, where the FEN has White's
  // king and pawn.
  EXPECT_EQ(main->position.board[4], PIECE_KING);
  EXPECT_EQ(main->position.board[12], PIECE_PAWN);
  std::fclose(file);
  std::fclose(interface_state.game_file);
  interface_state.game_file = nullptr;
  start_fen_text[0] = 0;
}

// A tag value is a PGN string: backslash quote is a quote and two backslashes
// one backslash; any other backslash is kept as it stands.
TEST(PgnReader, TagValuesReadTheirStringEscapes) {
  prepare_engine_for_tests();
  const struct {
    const char* line;
    const char* white;  // the White tag afterwards ("before" when nothing is stored)
  } cases[] = {
      {R"([White "A \"B\" C"])", R"(A "B" C)"},
      {R"([White "D\\E"])", R"(D\E)"},
      {R"([White "Bob \"The\" Tal\\ "])", R"(Bob "The" Tal\ )"},
      {R"([White "ends in \\"])", R"(ends in \)"},
      {R"([White "C:\dir\"])", "before"},  // the quote is escaped: the string never closes
      {R"([White "C:\dir"])", R"(C:\dir)"},
      {R"([White "\"" ])", "\""},
  };
  for (const auto& c : cases) {
    // Restarting the reader leaves pgn_tags alone, so without this a row that stores nothing would
    // show the value of the row before it.
    copy_cut(pgn_tags.white, sizeof pgn_tags.white, "before");
    read_items(std::string(c.line) + "\n", 0);
    EXPECT_STREQ(pgn_tags.white, c.white) << c.line;
  }
}

// The weight belongs to the move word just handed out, although its comment comes after the word,
// so it must already be set when the call returns. A {play} without a number and a move without a
// comment both give 0, which shows that the 3 of e4 is not carried on.
TEST(PgnReader, PlayWeightAndLineCount) {
  prepare_engine_for_tests();
  std::string path = make_temporary_directory() + "/games.pgn";
  std::ofstream(path, std::ios::binary) << "1. e4 {play 3} e5 {play}\n2. Nf3\n";
  FILE* file = std::fopen(path.c_str(), "r");
  next_pgn_item(nullptr, 0);
  ASSERT_EQ(next_pgn_item(file, 0), PGN_MOVE_WORD);
  EXPECT_STREQ(input_line, "e4");
  EXPECT_EQ(pgn_play_weight, 3);
  ASSERT_EQ(next_pgn_item(file, 0), PGN_MOVE_WORD);
  EXPECT_STREQ(input_line, "e5");
  EXPECT_EQ(pgn_play_weight, 0);
  ASSERT_EQ(next_pgn_item(file, 0), PGN_MOVE_WORD);
  EXPECT_STREQ(input_line, "Nf3");
  EXPECT_EQ(pgn_play_weight, 0);
  // Mode -2 answers with the line number of the last item and reads nothing: the end of the file
  // is still there for the next call.
  EXPECT_EQ(next_pgn_item(file, -2), 2);
  EXPECT_EQ(next_pgn_item(file, 0), PGN_END_OF_FILE);
  std::fclose(file);
}

TEST(PgnReader, CommentOpenForAHundredLinesIsClosedByForce) {
  prepare_engine_for_tests();
  std::string text = "1. e4 {\n";
  // With 120 lines some filler is left after the limit of 100, so words follow the forced close.
  // The size check below is a lower bound and does not depend on the exact line where that
  // happens.
  for (int i = 0; i < 120; i++) text += "filler text\n";
  text += "e5\n";
  std::vector<Item> items;
  std::string out = capture_output([&] { items = read_items(text, 0); });
  EXPECT_EQ(out, "ERROR.  comment spans over 100 lines, starting at line 1\n");
  // Reading goes on after the forced close: the filler lines are words again.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0].word, "e4");
  EXPECT_EQ(items.back().word, "e5");
}

TEST(PgnReader, LongLinesLoseNoWordAndLongValuesAreCut) {
  prepare_engine_for_tests();
  std::string text = "[White \"" + std::string(300, 'y') + "\"]\n";
  std::string moves;
  // Sixteen characters a hundred times make a line of 1600. A word cut at the edge of a read would
  // come out as two pieces and break the comparison.
  for (int i = 0; i < 100; i++) moves += "Nf3 Nf6 Ng1 Ng8 ";
  text += moves + "\n";
  std::vector<Item> items = read_items(text, 0);
  // The 300 letters do not fit, and one byte of the field is kept for the terminating zero.
  EXPECT_EQ(std::string(pgn_tags.white), std::string(sizeof pgn_tags.white - 1, 'y'));
  EXPECT_EQ(words_of(items, PGN_MOVE_WORD), moves);
}

// Items with their tag lines, line counts and move marks, for comparing readings.
std::string item_trace(FILE* file) {
  std::string trace;
  next_pgn_item(nullptr, 0);
  for (int kind; (kind = next_pgn_item(file, 0)) >= 0;) {
    trace += std::to_string(kind) + ":" + input_line + ":" + pgn_move_marks + (pgn_game_ends ? ":end" : "") + "@" +
             std::to_string(next_pgn_item(file, -2)) + "\n";
  }
  return trace;
}

std::string item_trace_of(const std::string& text) {
  std::string path = make_temporary_directory() + "/games.pgn";
  std::ofstream(path, std::ios::binary) << text;
  FILE* file = std::fopen(path.c_str(), "r");
  std::string trace = item_trace(file);
  std::fclose(file);
  return trace;
}

// Replaces each newline by the given end, so the same games can be read with CR LF or a lone CR.
std::string with_line_ends(std::string text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

TEST(PgnReader, LineEndsOfEveryKindReadAlike) {
  prepare_engine_for_tests();
  const std::string lf = item_trace_of(GAMES);
  ASSERT_NE(lf.find("1:[Event \"Second\"]:@18"), std::string::npos) << lf;
  EXPECT_EQ(item_trace_of(with_line_ends(GAMES, "\r\n")), lf);
  EXPECT_EQ(item_trace_of(with_line_ends(GAMES, "\r")), lf);
  // A long line in pieces: the line count stays that of the file.
  std::string moves;
  for (int i = 0; i < 2000; i++) moves += "Nf3 Nf6 Ng1 Ng8 ";
  const std::string long_lf = item_trace_of("[Event \"x\"]\n" + moves + "\n1-0\n");
  EXPECT_NE(long_lf.find("0:Ng8:@2\n0:-0::end@3\n"), std::string::npos);
  // The last line has no line end here, unlike in the LF text, and must read the same.
  EXPECT_EQ(item_trace_of("[Event \"x\"]\r" + moves + "\r1-0"), long_lf);
}

TEST(PgnReader, TerminationMarkersEndGamesAndMarksAreCutAtTheFirstOne) {
  prepare_engine_for_tests();
  // The word stops at the first ! or ? and the rest becomes the marks, so Qh5!# gives "Qh5" and
  // "!#". No tags separate these games: after a marker the next moves are simply read on.
  EXPECT_EQ(item_trace_of("1. e4!= d5?= 2. Qh5!# Nf6!? 3. Bc4?! {x} a6!! b5?? 1-0 1. d4 * e4 0-1\n1/2-1/2\n"),
            "0:e4:!=@1\n0:d5:?=@1\n0:Qh5:!#@1\n0:Nf6:!?@1\n0:Bc4:?!@1\n0:a6:!!@1\n0:b5:??@1\n"
            "0:-0::end@1\n0:d4:@1\n0:*::end@1\n0:e4:@1\n0:-1::end@1\n0:/2-1/2::end@2\n");
}

// A stream of NUL bytes without end, as /dev/zero gives.
FILE* open_endless_zeros() {
  // The read callback fills whatever size is asked for and never returns 0, so the stream has no
  // end of file and the reader has to stop by its own line limit. The cookie may be null because
  // the callback ignores it.
  cookie_io_functions_t zeros = {};
  zeros.read = [](void*, char* buffer, size_t size) -> ssize_t {
    std::memset(buffer, 0, size);
    return ssize_t(size);
  };
  return fopencookie(nullptr, "r", zeros);
}

TEST(PgnReader, NulBytesAndEndlessLinesAreReportedWithTheirLine) {
  prepare_engine_for_tests();
  std::string text = std::string("1. e4 e5\n2. Nf3 ") + '\0' + " Nc6" + '\0' + "\n3. Bb5\n";
  std::string trace;
  std::string out = capture_output([&] { trace = item_trace_of(text); });
  EXPECT_EQ(out, "ERROR.  line 2 holds a NUL byte.\n");
  EXPECT_EQ(pgn_damaged_lines, 1);
  EXPECT_EQ(trace, "0:e4:@1\n0:e5:@1\n0:Nf3:@2\n0:Nc6:@2\n0:Bb5:@3\n");

  FILE* zeros = open_endless_zeros();
  ASSERT_NE(zeros, nullptr);
  out = capture_output([&] { trace = item_trace(zeros); });
  std::fclose(zeros);
  EXPECT_EQ(out, "ERROR.  line 1 holds a NUL byte.\nERROR.  line 1 is longer than " + std::to_string(PGN_LINE_LIMIT) +
                     " characters; the rest of the file is not read.\n");
  // The endless line gives no item before the limit is reached, so the trace stays empty.
  EXPECT_EQ(trace, "");
  EXPECT_EQ(pgn_damaged_lines, 2);
}

TEST(PgnReader, MoveWordsBecomeMoves) {
  SearchContext* main = prepare_engine_for_tests();
  struct Case {
    const char* word;
    const char* san;  // nullptr: no move
  } cases[] = {
      {"e4", "e4"},    {"1.e4", "e4"}, {"e4!", "e4"},    {"Nf3!?", "Nf3"}, {"e4$1", "e4"},
      {"e4!=", "e4"},  {"d4?=", "d4"}, {"e4?!", "e4"},   {"e4!!", "e4"},   {"1-0", nullptr},
      {"-0", nullptr}, {"*", nullptr}, {"12.", nullptr}, {"Qh5", nullptr}, {"/2-1/2", nullptr},
  };
  for (const Case& c : cases) {
    // Words are only parsed, not played, so each row is judged in the starting position. Qh5
    // therefore gives 0, as the pawn on e2 blocks the queen, and so do result markers in the
    // shortened form the reader hands out.
    PackedMove move = read_move_word(main, c.word, 0, WHITE);
    if (!c.san) {
      EXPECT_EQ(move, 0u) << c.word;
      continue;
    }
    // These assertions end the test before a value that is no move could reach the formatter.
    ASSERT_NE(move, 0u) << c.word;
    ASSERT_NE(move, PGN_EXIT_MOVE) << c.word;
    EXPECT_STREQ(format_move_algebraic(main, move, 0, WHITE).text, c.san) << c.word;
  }
  EXPECT_EQ(read_move_word(main, "exit", 0, WHITE), PGN_EXIT_MOVE);
  // Only kings and rooks stand here, so castling is open on both wings. The last word, 12.0-0,
  // shows that dropping a move number does not eat into the zeros of the castling move.
  set_up_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  EXPECT_STREQ(format_move_algebraic(main, read_move_word(main, "0-0", 0, WHITE), 0, WHITE).text, "O-O");
  EXPECT_STREQ(format_move_algebraic(main, read_move_word(main, "0-0-0", 0, WHITE), 0, WHITE).text, "O-O-O");
  EXPECT_STREQ(format_move_algebraic(main, read_move_word(main, "12.0-0", 0, WHITE), 0, WHITE).text, "O-O");
  // A mark glued before the mate sign.
  set_up_fen("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -");
  for (const char* word : {"Qxf7!#", "Qxf7?#", "Qxf7#!", "Qxf7!?#"})
    EXPECT_STREQ(format_move_algebraic(main, read_move_word(main, word, 0, WHITE), 0, WHITE).text, "Qxf7#") << word;
}

TEST(PgnReader, ReadReplaysAGameIntoTheRecord) {
  SearchContext* main = prepare_engine_for_tests();
  if (interface_state.game_file) std::fclose(interface_state.game_file);
  interface_state.game_file = std::tmpfile();
  interface_state.command_input = stdin;
  // Side and move number are global and may be left over from another test, and the replay and the
  // counts below start from them.
  game.side_to_move = WHITE;
  game.game_move_number = 1;
  std::string path = make_temporary_directory() + "/game.pgn";
  std::ofstream(path, std::ios::binary) << "[Event \"x\"]\n\n1. e4 e5 2. Nf3 (2. f4) Nc6 3. Bb5 Qq9 a6 *\n";
  std::string out = capture_output([&] { execute_command_text(main, ("read " + path).c_str()); });
  // The variation (2. f4) is left out, and Qq9, which is no move, is passed over without ending
  // the read: a6 is still played as Black's third move.
  EXPECT_EQ(out, "e4 e5 Nf3 Nc6 Bb5 a6 \n");
  EXPECT_EQ(game.side_to_move, WHITE);
  // Six half-moves were played from move 1, three for each side, so White is to move at move 4.
  EXPECT_EQ(game.game_move_number, 4);
  out = capture_output([&] { execute_command_text(main, "history"); });
  EXPECT_EQ(out,
            "    white       black\n  1  e4          e5        \n  2  Nf3         Nc6       \n"
            "  3  Bb5         a6        \n");
  std::fclose(interface_state.game_file);
  interface_state.game_file = nullptr;
}

}  // namespace
