/*
 * Tests the tool commands perft, evtest, score and perf, plus the closing of the opening books.
 * Most tests set a position, call one handler in-process and read numbers out of the printed text
 * with regular expressions; one starts the whole program and feeds it lines. Move counts are
 * compared with fixed totals. Evaluation output is checked by relations that must hold whatever
 * the weights are, such as terms adding up to the total or a colour flip keeping or negating a
 * score.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "book/book_files.h"
#include "control/test_tools.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "test_support.h"
#include "tools_helpers.h"

namespace {

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const char* const KIWIPETE_FEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
const char* const MIDDLE_GAME_FEN = "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 w - -";
const char* const ROOK_ENDING_FEN = "4k2r/8/8/8/8/8/8/4K3 w k -";

TEST(PerftCommand, CountsAndPrintsTheTotalLine) {
  struct Case {
    const char* fen;
    int depth;
    uint64_t leaves;
  } cases[] = {
      {START_FEN, 1, 20},
      {START_FEN, 3, 8902},
      {KIWIPETE_FEN, 2, 2039},
      {KIWIPETE_FEN, 3, 97862},
      {ROOK_ENDING_FEN, 4, 8290},
      // In check: only the moves that leave the king safe.
      {"4k3/8/8/8/8/8/4r3/4K3 w - -", 1, 3},
  };
  for (const Case& c : cases) {
    set_tools_position(c.fen);
    std::string out = run_tool_command(command_perft, "perft " + std::to_string(c.depth));
    std::smatch m;
    // regex_match has to cover the whole output, so an extra line fails the test as well as a
    // wrong format.
    ASSERT_TRUE(std::regex_match(out, m, std::regex("total moves=(\\d+)  time=\\d+\\.\\d\\d\n"))) << out;
    EXPECT_EQ(std::stoull(m[1]), c.leaves) << c.fen << " depth " << c.depth;
  }
}

TEST(PerftCommand, UsageAndDepthCap) {
  set_tools_position(START_FEN);
  // A missing depth and a depth below 1 are answered with different usage lines.
  EXPECT_EQ(run_tool_command(command_perft, "perft"), "usage:  perftest <depth>\n");
  EXPECT_EQ(run_tool_command(command_perft, "perft 0"), "usage:  perft <maxply>\n");
  EXPECT_EQ(run_tool_command(command_perft, "perft -3"), "usage:  perft <maxply>\n");
  // A mated side: every inner ply ends at once on the king capture, so even
  // the capped depth counts quickly, and counts nothing.
  set_tools_position("R5k1/5ppp/8/8/8/8/8/6K1 b - -");
  std::string out = run_tool_command(command_perft, "perft 1000");
  EXPECT_NE(out.find("perft depth 1000 is more than the move lists hold; counting to depth "), std::string::npos)
      << out;
  EXPECT_NE(out.find("total moves=0  time="), std::string::npos) << out;
}

// Making and unmaking thousands of moves must restore the board and the root state byte for byte.
// Both copies are taken after the set-up, so any difference comes from perft itself.
TEST(PerftCommand, LeavesThePositionAsItWas) {
  set_tools_position(KIWIPETE_FEN);
  BoardState before = main_context().position;
  PlyState state = main_context().ply_state[0];
  run_tool_command(command_perft, "perft 3");
  EXPECT_EQ(0, std::memcmp(&before, &main_context().position, sizeof before));
  EXPECT_EQ(0, std::memcmp(&state, &main_context().ply_state[0], sizeof state));
}

// Collects the number from each "score=" line in order, sign included. The regex is a named
// variable because the iterators keep a pointer to it, and a temporary would be gone while they
// still use it.
std::vector<int> printed_scores(const std::string& out) {
  std::vector<int> scores;
  std::regex score_line("score=(-?\\d+)\n");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), score_line); it != std::sregex_iterator(); ++it)
    scores.push_back(std::stoi((*it)[1]));
  return scores;
}

TEST(EvaluationTest, ScoresEveryLineUpToEnd) {
  // The same middle game with and without castling rights, its colour flip
  // with the other side to move, then "end" before a line that is not read.
  std::string path = write_temporary_file("evtest.fen",
                                          "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq - 0 1\n"
                                          "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w - - 0 1\r\n"
                                          "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R b - - 0 1\n"
                                          "end\n"
                                          "8/8/8/8/8/8/8/K6k w - -\n");
  // Three scores are expected from five lines. The second line ends in "\r\n" and must be read
  // like the others, and "end" stops the file before the bare kings.
  std::string out = run_tool_command(command_evtest, "evtest " + path);
  std::vector<int> scores = printed_scores(out);
  ASSERT_EQ(scores.size(), 3u) << out;
  EXPECT_EQ(scores[0], scores[1]) << "castling rights are not evaluated";
  EXPECT_EQ(count_occurrences(out, "a   b   c   d   e   f   g   h"), 3);
  // The root state is that of the last line scored, which has no castling rights.
  EXPECT_EQ(main_context().ply_state[0].white_castling, 0);
  // The command reads its file in place of the usual input, so both the batch flag and the input
  // stream have to be back afterwards, or the next command would come from the wrong place.
  EXPECT_EQ(search_globals.batch_run, 0);
  EXPECT_EQ(interface_state.command_input, stdin);
}

// evtest scores from the side to move, so a position and its flip, with the other side to move,
// print the same number.
TEST(EvaluationTest, ColourFlipKeepsTheMoversScore) {
  std::string path = write_temporary_file("evflip.fen",
                                          std::string(MIDDLE_GAME_FEN) + "\n" + flip_fen(MIDDLE_GAME_FEN) + "\n");
  std::vector<int> scores = printed_scores(run_tool_command(command_evtest, "evtest " + path));
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0], scores[1]);
}

TEST(EvaluationTest, UsageAndMissingFile) {
  EXPECT_EQ(run_tool_command(command_evtest, "evtest"), "usage:  evtest <filename> [exitcnt]\n");
  // The third word is taken and ignored: no exitcnt is read from it.
  for (const char* line : {"evtest /nonexistent/positions.fen", "evtest /nonexistent/positions.fen abc"})
    EXPECT_EQ(run_tool_command(command_evtest, line), "file /nonexistent/positions.fen does not exist.\n") << line;
}

// The printed score table in numbers: seven terms at index 0 to 6 and the total at index 7. The
// text is kept for failure messages and for lines that have no number.
struct ScoreLines {
  std::vector<int> terms;  // hundredths, in printed order; the last is the total
  std::string text;
};

ScoreLines run_score(const std::string& fen) {
  set_tools_position(fen);
  ScoreLines lines;
  lines.text = run_tool_command(command_score, "score");
  std::istringstream in(lines.text);
  std::string line;
  while (std::getline(in, line)) {
    // Notes are skipped so that their text cannot be taken for a term.
    if (line.rfind("note:", 0) == 0) continue;
    // The value follows the dot leader: "label.....   -1.25".
    std::smatch m;
    // Needs at least three dots, then a number with two decimals at the very end of the line;
    // other lines add no term.
    if (std::regex_search(line, m, std::regex("\\.{3,}\\s*(-?\\d+)\\.(\\d\\d)$"))) {
      int whole = std::stoi(m[1]);
      int hundredths = std::stoi(m[2]);
      // The sign is taken from the text because stoi turns "-0" into plain 0. For "-0.25" this
      // gives 0 - 25 = -25, and for "-1.25" it gives -100 - 25 = -125.
      bool negative = m[1].str()[0] == '-';
      lines.terms.push_back(whole * 100 + (negative ? -hundredths : hundredths));
    }
  }
  return lines;
}

TEST(ScoreDisplay, TermsAddUpToTheTotal) {
  const char* positions[] = {
      "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq -",
      "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -",
      "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -",
      "8/8/4k3/8/2P5/8/5K2/8 b - -",
  };
  for (const char* fen : positions) {
    ScoreLines lines = run_score(fen);
    // An ASSERT, since index 7 is read below and a missing line would run past the vector.
    ASSERT_EQ(lines.terms.size(), 8u) << lines.text;
    int sum = 0;
    // Whole hundredths are added, so the sum must match exactly, with no allowance for rounding.
    for (int i = 0; i < 7; i++) sum += lines.terms[i];
    EXPECT_EQ(sum, lines.terms[7]) << fen << "\n" << lines.text;
    EXPECT_NE(lines.text.find("note: scores are for the white side\n"), std::string::npos);
  }
}

TEST(ScoreDisplay, PawnlessAndMiddleGameLinesAreZero) {
  ScoreLines pawnless = run_score("4k3/8/8/3q4/8/8/3R4/4K3 w - -");
  // With no pawn on the board, the three terms at index 2 to 4 have nothing to score.
  ASSERT_EQ(pawnless.terms.size(), 8u);
  EXPECT_EQ(pawnless.terms[2], 0);
  EXPECT_EQ(pawnless.terms[3], 0);
  EXPECT_EQ(pawnless.terms[4], 0);
  EXPECT_NE(pawnless.text.find("pawn evaluation.....................   0.00\n"), std::string::npos);
  // A set-up position is in the middle game: no development term.
  ScoreLines middle = run_score("2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 w - -");
  ASSERT_EQ(middle.terms.size(), 8u);
  EXPECT_EQ(middle.terms[1], 0);
}

// Scores one file twice, and between the two runs evaluates another position with its state also
// copied to ply 1. If evtest took anything from that leftover state, the second score could differ
// from the first.
TEST(EvaluationTest, ScoresDoNotDependOnWhatRanBefore) {
  // The opening array itself, with its rights, from the file: the root
  // state is this line's, not the one an earlier score left.
  std::string path = write_temporary_file("evsame.fen",
                                          "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq - 0 1\n");
  std::vector<int> first = printed_scores(run_tool_command(command_evtest, "evtest " + path));
  set_tools_position("r3k2r/pppq1ppp/2npbn2/2b1p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R w KQkq -");
  main_context().ply_state[1] = main_context().ply_state[0];
  run_tool_command(command_score, "score");
  std::vector<int> second = printed_scores(run_tool_command(command_evtest, "evtest " + path));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0], second[0]);
}

TEST(ScoreDisplay, EveryPrintedTermIsPartOfTheTotal) {
  // A full evaluation first leaves its endgame word clear; then positions the
  // evaluation finishes early (no pawns, or a drawn ending) print no king
  // safety or pawn terms it did not add.
  for (const char* fen : {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/3QK3 b - -", "4k3/8/8/8/8/8/4P3/4K3 w - -"}) {
    // Run again before each position, so that every round starts from the state a full evaluation
    // leaves and not from the previous short one.
    run_score("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq -");
    ScoreLines lines = run_score(fen);
    ASSERT_EQ(lines.terms.size(), 8u) << lines.text;
    // The term at index 5 must read 0 in these endings; a value left over from the middle game
    // would also break the sum below.
    EXPECT_EQ(lines.terms[5], 0) << fen << "\n" << lines.text;
    int sum = 0;
    for (int i = 0; i < 7; i++) sum += lines.terms[i];
    EXPECT_EQ(sum, lines.terms[7]) << fen;
  }
}

// Here the scores are for White, not for the side to move, so the flip changes the sign of each
// line, total included. evtest keeps the sign for the same pair of positions.
TEST(ScoreDisplay, ColourFlipNegatesTheTotal) {
  ScoreLines white = run_score(MIDDLE_GAME_FEN);
  ScoreLines black = run_score(flip_fen(MIDDLE_GAME_FEN));
  ASSERT_EQ(white.terms.size(), 8u);
  ASSERT_EQ(black.terms.size(), 8u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(white.terms[i], -black.terms[i]) << "line " << i;
}

}  // namespace

namespace {

// Starts the program itself and gives it the commands as input. The first perft comes before any
// setboard and so counts from the opening array, 197281 at depth 4; the others show that setboard
// replaces the board between commands. The three counts must appear in this order, with a clean
// exit.
TEST(PerftCommand, WholeProgramLines) {
  std::string directory = make_temporary_directory();
  ProgramRun run = run_program(directory, "",
                               "perft 4\n"
                               "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\n"
                               "perft 3\n"
                               "setboard 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -\n"
                               "perft 5\n"
                               "end\n");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::regex line("total moves=(\\d+)  time=\\d+\\.\\d\\d\n");
  std::vector<std::string> counts;
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator(); ++it)
    counts.push_back((*it)[1]);
  EXPECT_EQ(counts, (std::vector<std::string>{"197281", "97862", "674624"})) << run.output;
}

}  // namespace

namespace {

TEST(PerfCommand, PrintsBothTimings) {
  // Three king moves from the corner keep the million rounds short.
  set_tools_position("7k/8/8/8/8/8/8/K7 w - -");
  BoardState before = main_context().position;
  std::string out = run_tool_command(command_perf, "perf");
  EXPECT_TRUE(std::regex_match(out, std::regex("generated 3000000 moves, time=\\d+\\.\\d\\d seconds\n"
                                               "generated \\d+ moves per second\n"
                                               "generated/made/unmade 3000000 moves, time=\\d+\\.\\d\\d seconds\n"
                                               "generated/made/unmade \\d+ moves per second\n")))
      << out;
  // The second timing makes and unmakes moves on the real board, which must end as it began.
  EXPECT_EQ(0, std::memcmp(&before, &main_context().position, sizeof before));
}

}  // namespace

namespace {

// The starter book is held under two names here, and all three fields must be null after one call.
// A name left behind would point to a stream that is already closed.
TEST(OpeningBooks, ClosedForTheRunUnderEveryName) {
  prepare_tool_tests();
  FILE* main_book = std::tmpfile();
  FILE* starter = std::tmpfile();
  book_files.main_book_stream = main_book;
  book_files.small_book_file = starter;
  book_files.saved_starter_book_stream = starter;
  close_opening_books();
  EXPECT_EQ(book_files.main_book_stream, nullptr);
  EXPECT_EQ(book_files.small_book_file, nullptr);
  // A new game restores the starter book from this name: it must not bring back a closed stream.
  EXPECT_EQ(book_files.saved_starter_book_stream, nullptr);
  // The same stream under both names is closed once.
  FILE* shared = std::tmpfile();
  // Closing one FILE twice is undefined behaviour, so the function has to notice that both names
  // hold the same stream.
  book_files.main_book_stream = book_files.small_book_file = shared;
  close_opening_books();
  EXPECT_EQ(book_files.main_book_stream, nullptr);
  EXPECT_EQ(book_files.small_book_file, nullptr);
}

}  // namespace
