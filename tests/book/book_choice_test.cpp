#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/output.h"
#include "book/book_choice.h"
#include "book/book_files.h"
#include "book/book_format.h"
#include "book_test_helpers.h"
#include "core/state.h"
#include "search/root.h"
#include "test_support.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

uint32_t draw_state = 1;
u32 test_random_word() {
  draw_state = draw_state * 1103515245u + 12345u;
  return draw_state;
}
uint32_t test_clock() { return 0; }  // no extra draws

// The moves of the "book moves {...}" line, sorted.
std::string book_moves(const std::string& printed) {
  size_t open = printed.find("book moves {");
  if (open == std::string::npos) return "(none)";
  size_t close = printed.find('}', open);
  std::string list = printed.substr(open + 12, close - open - 12);
  std::vector<std::string> moves;
  for (size_t at = 0; at < list.size();) {
    size_t comma = list.find(", ", at);
    moves.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    at = comma == std::string::npos ? list.size() : comma + 2;
  }
  std::sort(moves.begin(), moves.end());
  std::string text;
  for (const std::string& m : moves) text += (text.empty() ? "" : " ") + m;
  return text;
}

// `times` games of one line, all with one result.
std::string games(const std::string& moves, int times, const char* result = "1-0") {
  std::string pgn;
  for (int i = 0; i < times; i++)
    pgn += std::string("[Site \"s\"]\n[Result \"") + result + "\"]\n\n" + moves + " " + result + "\n\n";
  return pgn;
}

class BookChoice : public ::testing::Test {
 protected:
  std::string directory = make_temporary_directory();
  void SetUp() override {
    prepare_search_for_tests();
    reset_settings_for_tests();
    options.display = DISPLAY_GENERAL;
    game = GameState{};
    game.clock_engine = game.clock_opponent = 100 * 6000;
    book_choice_settings = BookChoiceSettings{};
    book_choice_sources = {test_random_word, test_clock};
    draw_state = 1;
  }
  void TearDown() override {
    close_main_book();
    if (book_files.small_book_file) std::fclose(book_files.small_book_file);
    book_files.small_book_file = nullptr;
    reset_settings_for_tests();
    game = GameState{};
    book_choice_settings = BookChoiceSettings{};
  }
  void build(const std::string& pgn, const std::string& name = "book") {
    write_text_file(directory + "/" + name + ".pgn", pgn);
    run_book_line(directory + "/" + name + " create " + directory + "/" + name + ".pgn 20");
    ASSERT_NE(book_files.main_book_stream, nullptr);
  }
  // A starter book first (moved aside to the starter stream), then the main book.
  void build_with_starter(const std::string& main_pgn, const std::string& starter_pgn) {
    build(starter_pgn, "books");
    book_files.small_book_file = book_files.main_book_stream;
    book_files.main_book_stream = nullptr;
    build(main_pgn);
  }
  // One choice at the root of `fen`; the chosen move's SAN, "" when out of book.
  std::string choose(const char* fen = START, std::string* printed = nullptr) {
    int wtm = set_up_fen(fen);
    int found = 0;
    std::string text = capture_output([&] { found = choose_book_move(&main_context(), wtm, 0); });
    if (printed) *printed = text;
    if (!found) return "";
    set_up_fen(fen);
    return format_move_algebraic(&main_context(), main_context().pv[1].path[1], 1, wtm).text;
  }
  std::map<std::string, int> tally(int draws, const char* fen = START) {
    std::map<std::string, int> counts;
    for (int i = 0; i < draws; i++) counts[choose(fen)]++;
    return counts;
  }
  // Sets the learned value and CAP score of the record of `san` from the start.
  void patch_record(const std::string& san, float learn_value, int cap_score) {
    set_up_fen(START);
    BookPosition position;
    ASSERT_TRUE(read_book_position(book_files.main_book_stream, main_context().position.hash_key, &position));
    u64 key = expected_book_key({san});
    for (int i = 0; i < position.count; i++) {
      if (position.records[i].key != key) continue;
      position.records[i].learn_value = learn_value;
      position.records[i].cap_score = cap_score;
    }
    ASSERT_TRUE(write_book_position(book_files.main_book_stream, position));
  }
};

TEST_F(BookChoice, RandomChoiceFollowsTheSquaredOrderingValues) {
  build(games("1. e4 e5", 60) + games("1. d4 d5", 30) + games("1. c4 c5", 10) + games("1. e4 c5", 5));
  options.bookw_eval = 0;  // the ordering value is then the frequency term alone
  // sortv 985, 455, 152 (1 + 1000 x played / 66, truncated): squared shares 80.8%, 17.2%, 1.9%.
  std::map<std::string, int> counts = tally(3000);
  EXPECT_NEAR(counts["e4"] / 3000.0, 0.808, 0.03);
  EXPECT_NEAR(counts["d4"] / 3000.0, 0.172, 0.03);
  EXPECT_NEAR(counts["c4"] / 3000.0, 0.019, 0.01);
  EXPECT_EQ(counts[""], 0);

  std::string printed;
  choose(START, &printed);
  EXPECT_NE(printed.find("               book moves {e4, d4, c4}\n"), std::string::npos) << printed;
  EXPECT_STREQ(game.commentary_line_text, "book moves (e4 61%, d4 28%, c4 9%)\n");
  // The predicted reply is the most played answer in the book.
  for (int i = 0; i < 50 && choose() != "e4"; i++) {
  }
  ASSERT_EQ(main_context().pv[1].pathl, 2);
  PackedMove reply = main_context().pv[1].path[2];
  set_up_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(reply, parse_move_algebraic(&main_context(), "e5", 1, BLACK, 1, 0));
}

TEST_F(BookChoice, StarterWeightGetsItsPercentageAndAStarterOnlyMoveTakesPart) {
  // e4 and d4 are marked good in the main book; c4 is only in the starter book, weight 30.
  build_with_starter(games("1. e4! e5", 20) + games("1. d4! d5", 20), games("1. c4 {play 30} c5", 1));
  std::map<std::string, int> counts = tally(3000);
  EXPECT_NEAR(counts["c4"] / 3000.0, 0.30, 0.03);
  EXPECT_GT(counts["e4"], 600);
  EXPECT_GT(counts["d4"], 600);
  // After 1. c4 the main book has nothing: out of book though the starter knows c5.
  EXPECT_EQ(choose("rnbqkbnr/pppppppp/8/8/2P5/8/PP1PPPPP/RNBQKBNR b KQkq - 0 1"), "");
}

TEST_F(BookChoice, MarksLearnedValuesAndCapScoresScreenMoves) {
  build(games("1. e4? e5", 30) + games("1. d4 d5", 10) + games("1. c4 c5", 10) + games("1. Nf3 d5", 10) +
        games("1. b3 e5", 10));
  std::string printed;
  choose(START, &printed);
  // "?" drops e4 however often it was played.
  EXPECT_EQ(book_moves(printed), "Nf3 b3 c4 d4") << printed;

  patch_record("d4", -0.8f, BOOK_CAP_NONE);  // learned -80 for White
  patch_record("c4", 0.0f, -100);
  choose(START, &printed);
  EXPECT_EQ(book_moves(printed), "Nf3 b3") << printed;

  // A CAP score of 150 marks the move good: with "!" accepted it is the only one selected.
  patch_record("b3", 0.0f, 150);
  EXPECT_EQ(choose(START, &printed), "b3");
  EXPECT_EQ(book_moves(printed), "b3") << printed;
}

TEST_F(BookChoice, CapScoresBeyondAnySearchValueCountAsNone) {
  build(games("1. e4 e5", 10) + games("1. d4 d5", 10) + games("1. c4 c5", 10));
  // A damaged or imported extreme: neither marks its move good or doubtful, and
  // the ranges between them cannot overflow.
  patch_record("e4", 0.0f, 2147483647);
  patch_record("d4", 0.0f, -2147483647 - 1);
  patch_record("c4", 0.0f, 32767);
  std::string printed;
  choose(START, &printed);
  EXPECT_EQ(book_moves(printed), "c4 d4 e4") << printed;
}

TEST_F(BookChoice, ForcedMoveIsPlayedWithoutASearch) {
  build(games("1. e4 e5", 30) + games("1. d4! d5", 5));
  book_choice_settings.pick_random = 0;
  driver.iteration_depth = 77;  // a search would start again from 1
  EXPECT_EQ(choose(), "d4");
  EXPECT_EQ(driver.iteration_depth, 77);
  EXPECT_EQ(main_context().pv[1].pathl, 1);
}

TEST_F(BookChoice, BookSearchBelowMinusFiftyLeavesTheBook) {
  // Both book moves leave the queen to the rook.
  const char* fen = "3r2k1/8/8/8/3Q4/8/P7/6K1 w - - 0 1";
  build(
      "[Site \"s\"]\n[Result \"1-0\"]\n[FEN \"3r2k1/8/8/8/3Q4/8/P7/6K1 w - - 0 1\"]\n\n1. a3 1-0\n\n"
      "[Site \"s\"]\n[Result \"1-0\"]\n[FEN \"3r2k1/8/8/8/3Q4/8/P7/6K1 w - - 0 1\"]\n\n1. a4 1-0\n\n");
  book_choice_settings.pick_random = 0;
  options.sd = 3;
  std::string printed;
  EXPECT_EQ(choose(fen, &printed), "");
  EXPECT_EQ(book_moves(printed), "a3 a4") << printed;

  // From the start the search among the book moves stands as the book's choice.
  build(games("1. e4 e5", 10) + games("1. d4 d5", 10));
  std::string chosen = choose();
  EXPECT_TRUE(chosen == "e4" || chosen == "d4") << chosen;
}

TEST_F(BookChoice, WidthAndMovesSinceBook) {
  options.bookw_eval = 0;
  build(games("1. e4! e5", 20) + games("1. d4! d5", 10) + games("1. c4 c5", 15));
  options.book_width = 1;
  options.book_statistics_shown = 1;
  std::string printed;
  choose(START, &printed);
  // Width 1 is raised to the two good moves.
  EXPECT_NE(printed.find("moves considered {e4, d4}"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  after screening, the following moves can be played\n"), std::string::npos);
  options.book_statistics_shown = 0;

  build(games("1. e4 e5", 20) + games("1. d4 d5", 10) + games("1. c4 c5", 15));
  std::map<std::string, int> counts = tally(200);
  EXPECT_EQ(counts["e4"], 200);  // width 1: only the first ordered move
  options.book_width = 0;
  EXPECT_EQ(choose(), "");  // nothing to choose from: out of book

  options.book_width = 5;
  for (int moves_since_book : {3, 4}) {
    int wtm = set_up_fen(START);  // a set-up clears the count
    game.moves_since_book = moves_since_book;
    int found = 0;
    capture_output([&] { found = choose_book_move(&main_context(), wtm, 0); });
    EXPECT_EQ(found, moves_since_book == 3) << moves_since_book;
  }
}

TEST(BookCastling, UnsafeOnlyIntoTheTwoPawnStorm) {
  prepare_engine_for_tests();
  struct Case {
    const char* fen;
    const char* move;
    int unsafe;
  };
  const Case cases[] = {
      {"4k3/8/8/3p1p2/8/8/4P3/4K2R w K - 0 1", "O-O", 1},   {"4k3/8/8/3p1p2/8/4P3/8/4K2R w K - 0 1", "O-O", 1},
      {"4k3/8/8/3p4/8/8/4P3/4K2R w K - 0 1", "O-O", 0},     {"4k3/8/8/3p1p2/8/8/8/4K2R w K - 0 1", "O-O", 0},
      {"r3k3/4p3/8/8/3P1P2/8/8/4K3 b q - 0 1", "O-O-O", 1}, {"r3k3/8/8/8/3P1P2/8/8/4K3 b q - 0 1", "O-O-O", 0},
  };
  for (const Case& c : cases) {
    int wtm = set_up_fen(c.fen);
    PackedMove move = parse_move_algebraic(&main_context(), c.move, 1, wtm, 1, 0);
    ASSERT_NE(move, 0u) << c.fen;
    EXPECT_EQ(castling_book_move_unsafe(&main_context(), wtm, move), c.unsafe) << c.fen;
  }
}

}  // namespace
