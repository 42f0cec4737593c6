#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/annotate.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "core/state.h"
#include "test_support.h"
#include "tools_helpers.h"

namespace {

// A game whose third Black move loses the queen; every other move is plain.
const char* const BLUNDER_GAME =
    "[Event \"Blunder\"]\n[Site \"?\"]\n[Date \"2020.01.01\"]\n[Round \"1\"]\n[White \"Alpha\"]\n"
    "[WhiteElo \"1500\"]\n[Black \"Beta\"]\n[Result \"1-0\"]\n\n"
    "1. e4 d5 2. exd5 Qxd5 3. Nc3 Qxg2 4. Bxg2 e5 5. Nf3 Nc6 1-0\n";

// Settings of the fixture: tiny searches, and the display the annotator's texts assume.
class AnnotateTest : public testing::Test {
 protected:
  // The values are saved after the common preparation, so TearDown goes back to the prepared
  // settings. The new command then drops any game that an earlier test left behind.
  void SetUp() override {
    prepare_tool_tests();
    saved_sd = options.sd;
    saved_display = options.display;
    options.sd = 2;
    options.display = 0xcff;
    execute_command_text(&main_context(), "new");
  }
  // The settings are put back here and not at the end of each test, because a failed ASSERT or a
  // skip leaves the test body early while TearDown still runs.
  void TearDown() override {
    options.sd = saved_sd;
    options.display = saved_display;
  }
  // Runs the command line; answers what the console showed.
  std::string annotate(const std::string& line) {
    testing::internal::CaptureStdout();
    execute_command_text(&main_context(), line.c_str());
    return testing::internal::GetCapturedStdout();
  }
  int saved_sd = 0;
  uint32_t saved_display = 0;
};

// Blank lines are kept as empty strings; a newline at the very end adds no extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With start position 0, rfind can match only at the beginning of the line, so this is a prefix
// test.
bool is_comment_line(const std::string& line) { return line.rfind(std::string(16, ' ') + "({", 0) == 0; }

// The moves that carry a comment, as "3b" (Black's third) or "5w", read from
// the move lines that stand before each block of comment lines.
std::vector<std::string> commented_moves(const std::string& can) {
  static const std::regex move_line(R"(^ *(\d+)\.( +\.\.\.)? +\S+( +\S+)?$)");
  std::vector<std::string> found;
  std::string last;
  bool in_block = false;
  for (const std::string& line : lines_of(can)) {
    std::smatch m;
    if (is_comment_line(line)) {
      if (!in_block && !last.empty() && line.find("{suggested") == std::string::npos) found.push_back(last);
      in_block = true;
      continue;
    }
    in_block = false;
    if (std::regex_match(line, m, move_line)) last = m[1].str() + (m[2].matched || m[3].matched ? "b" : "w");
  }
  return found;
}

// The comment lines (suggestions included) after the move line that holds `san`.
std::vector<std::string> comments_after(const std::string& can, const std::string& san) {
  std::vector<std::string> comments;
  auto lines = lines_of(can);
  for (size_t i = 0; i < lines.size(); i++) {
    // Comment lines are passed over in the search because their variations can hold the same move.
    // Only the first line with the move counts, and its comments end at the first line of another
    // kind.
    if (is_comment_line(lines[i]) || lines[i].find(" " + san) == std::string::npos) continue;
    for (size_t j = i + 1; j < lines.size() && is_comment_line(lines[j]); j++) comments.push_back(lines[j]);
    break;
  }
  return comments;
}

// Answers what the command wrote to its standard output. The exit status is dropped, so a caller
// that needs it has to make success or errors visible in the text, as with "&& echo made" or
// "2>&1".
std::string run_shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(cannot run)";
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A small checker of the HTML the annotator writes: every element that is not
// void is closed in order, and text holds no raw "<" and only entity "&"s.
std::string check_html(const std::string& html) {
  static const std::vector<std::string> void_elements = {"br", "img", "link", "meta", "hr"};
  std::vector<std::string> open;
  for (size_t i = 0; i < html.size(); i++) {
    char c = html[i];
    if (c == '&') {
      static const std::regex entity("^&(amp|lt|gt|quot|#[0-9]+);");
      if (!std::regex_search(html.substr(i, 8), entity)) return "bare & at " + std::to_string(i);
      continue;
    }
    if (c == '>') return "bare > at " + std::to_string(i);
    if (c != '<') continue;
    if (html.compare(i, 2, "<!") == 0) {
      size_t end = html.find('>', i);
      if (end == std::string::npos) return "open declaration";
      i = end;
      continue;
    }
    bool closing = html[i + 1] == '/';
    size_t name_start = i + 1 + closing, name_end = name_start;
    while (name_end < html.size() && std::isalnum(static_cast<unsigned char>(html[name_end]))) name_end++;
    if (name_end == name_start) return "bare < at " + std::to_string(i);
    std::string name = html.substr(name_start, name_end - name_start);
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    size_t end = name_end;
    for (char quote = 0; end < html.size() && (quote || html[end] != '>'); end++) {
      if (quote && html[end] == quote) quote = 0;
      else if (!quote && (html[end] == '"' || html[end] == '\'')) quote = html[end];
      else if (!quote && html[end] == '<') return "< inside tag " + name;
    }
    if (end == html.size()) return "unclosed tag " + name;
    i = end;
    bool is_void = std::find(void_elements.begin(), void_elements.end(), name) != void_elements.end();
    if (is_void) continue;
    if (!closing) {
      open.push_back(name);
    } else {
      if (open.empty() || open.back() != name)
        return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
      open.pop_back();
    }
  }
  return open.empty() ? "" : "unclosed " + open.back();
}

// The cases stand on both sides of each limit: 30 is still equal and 31 is not, and the symbol
// changes again above 70 and above 150. The value is seen from the given side, so 151 for Black
// gives the same symbol as -151 for White.
TEST(Annotate, ScoreSymbolsFromWhitesSide) {
  struct Case {
    int value, side;
    const char *html, *glyph;
  } cases[] = {{30, WHITE, "=", "$10"},     {31, WHITE, "+=", "$14"},   {70, WHITE, "+=", "$14"},
               {71, WHITE, "+/-", "$16"},   {150, WHITE, "+/-", "$16"}, {151, WHITE, "+-", "$18"},
               {-30, WHITE, "=", "$10"},    {-31, WHITE, "=+", "$15"},  {-71, WHITE, "-/+", "$17"},
               {-150, WHITE, "-/+", "$17"}, {-151, WHITE, "-+", "$19"}, {151, BLACK, "-+", "$19"},
               {-31, BLACK, "+=", "$14"},   {0, BLACK, "=", "$10"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(score_to_symbol(c.value, c.side, true), c.html) << c.value << " " << c.side;
    EXPECT_STREQ(score_to_symbol(c.value, c.side, false), c.glyph) << c.value << " " << c.side;
  }
}

TEST_F(AnnotateTest, RefusedCommandLinesChangeNothing) {
  std::string pgn = write_temporary_file("refused.pgn", BLUNDER_GAME);
  // An output name that is a directory cannot be opened for writing.
  std::string blocked = write_temporary_file("blocked.pgn", BLUNDER_GAME);
  std::remove((blocked + ".can").c_str());
  ASSERT_EQ(run_shell("mkdir '" + blocked + ".can' && echo made"), "made\n");
  struct Case {
    std::string line, printed;
  } cases[] = {
      {"annotate " + pgn + " w 1", "usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n"},
      {"annotate " + pgn + "x w 1 0.3 5", "unable to open " + pgn + "x for input\n"},
      {"annotate " + blocked + " w 1 0.3 5", "unable to open " + blocked + ".can for output\n"},
      {"annotate " + pgn + " w 1 0.3 5 101", "at most 100 lines per move can be kept, retry\n"},
      {"annotate " + pgn + " w 1 0.3 5 -101", "at most 100 lines per move can be kept, retry\n"},
      {"annotate " + pgn + " w 1x 0.3 5", "invalid moves range 1x (20, 20-30, 20- or 20b), retry\n"},
      {"annotate " + pgn + " w 1 0.3 -5", "invalid time -5 (0 to 1000000 seconds), retry\n"},
      // Numbers no int or margin can hold are refused, not wrapped.
      {"annotate " + pgn + " w 1 0.3 5 -2147483648", "at most 100 lines per move can be kept, retry\n"},
      {"annotate " + pgn + " w 1 0.3 5 4294967297", "at most 100 lines per move can be kept, retry\n"},
      {"annotate " + pgn + " w 1 nan 5", "invalid margin nan (-1000 to 1000 pawns), retry\n"},
      {"annotate " + pgn + " w 1 -inf 5", "invalid margin -inf (-1000 to 1000 pawns), retry\n"},
      {"annotate " + pgn + " w 1 1000.01 5", "invalid margin 1000.01 (-1000 to 1000 pawns), retry\n"},
      {"annotate " + pgn + " w 1 0.3x 5", "invalid margin 0.3x (-1000 to 1000 pawns), retry\n"},
      {"annotate " + pgn + " w 1 0x1p3 5", "invalid margin 0x1p3 (-1000 to 1000 pawns), retry\n"},
      // Words that are no whole number are refused, not read as 0 or cut at the junk.
      {"annotate " + pgn + " w 1 0.3 99999999999", "invalid time 99999999999 (0 to 1000000 seconds), retry\n"},
      {"annotate " + pgn + " w 1 0.3 4294967301", "invalid time 4294967301 (0 to 1000000 seconds), retry\n"},
      {"annotate " + pgn + " w 1 0.3 nan", "invalid time nan (0 to 1000000 seconds), retry\n"},
      {"annotate " + pgn + " w 1 0.3 5 nan", "invalid line count nan (-100 to 100), retry\n"},
      {"annotate " + pgn + " w 1 0.3 5 3x", "invalid line count 3x (-100 to 100), retry\n"},
      {"annotate " + pgn + " w 1 0.3 5 99999999999999999999",
       "invalid line count 99999999999999999999 (-100 to 100), retry\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(annotate(c.line), c.printed) << c.line;
    EXPECT_EQ(read_file(pgn + ".can"), "") << c.line;
  }
}

TEST_F(AnnotateTest, AnOutputThatCannotBeWrittenIsSaid) {
  std::string pgn = write_temporary_file("full.pgn", BLUNDER_GAME);
  const std::string can = pgn + ".can";
  // The output's name leads to a full device.
  std::remove(can.c_str());
  ASSERT_EQ(run_shell("ln -s /dev/full '" + can + "' && echo made"), "made\n");
  std::string console = annotate("annotate " + pgn + " w 1 0.3 0");
  EXPECT_NE(console.find("ERROR.  unable to write " + can + "; annotation not saved.\n"), std::string::npos) << console;
  EXPECT_EQ(run_shell("readlink '" + can + "'"), "/dev/full\n");
  std::remove(can.c_str());

  // Written in place (the link stays a link), and nothing is left beside it.
  EXPECT_EQ(run_shell("ls '" + can + "'.* 2>/dev/null"), "");
}

// Moves are judged against searched lines only: a book that knows the position
// neither answers a search nor changes a word of the annotated copy.
TEST(AnnotateProgram, TheBookIsNotConsulted) {
  std::string games;
  // Won by each side, so that the book plays the moves of both.
  for (const char* result : {"1-0", "0-1", "1-0", "0-1"})
    games += std::string("[Result \"") + result + "\"]\n\n1. e4 Nc6 2. Nf3 d6 3. d4 " + result + "\n\n";
  std::string copies[2];
  for (int with_book = 0; with_book < 2; with_book++) {
    const std::string dir = make_temporary_directory();
    std::ofstream(dir + "/openings.pgn") << games;
    std::ofstream(dir + "/game.pgn") << BLUNDER_GAME;
    ProgramRun run = run_program(
        dir, "",
        std::string(with_book ? "book create openings.pgn 10\n" : "") + "sd 2\nannotate game.pgn wb 1-2 0.3 1\nquit\n");
    EXPECT_EQ(run.output.find("book moves"), std::string::npos) << run.output;
    copies[with_book] = read_file(dir + "/game.pgn.can");
  }
  ASSERT_NE(copies[0].find("  2.    exd5    Qxd5\n"), std::string::npos) << copies[0];
  EXPECT_EQ(copies[1], copies[0]);
  EXPECT_EQ(copies[1].find("({0:"), std::string::npos) << copies[1];
}

// Real games: pgn-extract reads the annotated copy without an error and finds
// the same tags and main line as in the input; comments end in a glyph.
TEST_F(AnnotateTest, AnnotatedTextIsPgnWithTheGamesIntact) {
  std::string pgn = write_temporary_file(
      "real.pgn", read_test_data("annotate/short_games.pgn") + "\n" + read_test_data("annotate/training_game.pgn"));
  std::string console = annotate("annotate " + pgn + " wb 1 0.3 5");
  std::string can = read_file(pgn + ".can");
  ASSERT_FALSE(can.empty()) << console;

  for (const char* tag : {"[Event \"Paris\"]", "[Site \"Paris FRA\"]", "[Date \"1858.??.??\"]", "[Round \"?\"]",
                          "[White \"Morphy, Paul\"]", "[Black \"Duke Karl / Count Isouard\"]", "[Result \"1-0\"]",
                          "[Event \"Blunder\"]", "[WhiteElo \"1500\"]", "[Black \"Beta\"]"})
    EXPECT_NE(can.find(std::string(tag) + "\n"), std::string::npos) << tag;
  EXPECT_EQ(count_occurrences(can, "[Annotator \"Pelkar v"), 3);
  EXPECT_NE(can.find("{annotating both black and white moves.}\n{using a scoring margin of +0.30 pawns.}\n"
                     "{search time limit is 5.00}\n\n"),
            std::string::npos);
  static const std::regex comment(R"(^ {16}\(\{(suggested )?\d+:[-+0-9.Mat]+\} .*[^ ] \$1[0-9]\)$)");
  int comments = 0;
  for (const std::string& line : lines_of(can))
    if (is_comment_line(line)) {
      comments++;
      EXPECT_TRUE(std::regex_match(line, comment)) << line;
    }
  EXPECT_GT(comments, 0);
  // The queen thrown away on move 3 is commented; the variation's 15... Qxd7 is a suggestion.
  auto moves = commented_moves(can);
  EXPECT_NE(std::find(moves.begin(), moves.end(), "3b"), moves.end()) << can;
  EXPECT_NE(can.find("({suggested 2:"), std::string::npos) << can;
  EXPECT_NE(console.find("Black(3): Qxg2\n"), std::string::npos);

  std::string extractor = find_pgn_extract();
  if (extractor.empty()) GTEST_SKIP() << "pgn-extract is not installed";
  EXPECT_EQ(run_shell("'" + extractor + "' -s -r '" + pgn + ".can' 2>&1"), "");
  std::string main_lines = "'" + extractor + "' -s -C -N -V --notags -w1000 ";
  std::string annotated = run_shell(main_lines + "'" + pgn + ".can' 2>/dev/null");
  EXPECT_EQ(annotated, run_shell(main_lines + "'" + pgn + "' 2>/dev/null"));
  EXPECT_NE(annotated.find("17. Rd8# 1-0"), std::string::npos) << annotated;
  EXPECT_NE(annotated.find("40. Qa5 Rb8 0-1"), std::string::npos) << annotated;
}

// Tag values with quotes and backslashes are copied as the input has them, and
// pgn-extract reads them back with the same values.
TEST_F(AnnotateTest, TagStringsKeepTheirEscapes) {
  const std::string tags = R"([Event "A \"B\" C"]
[Site "D\\E"]
[Round "\\\""]
[White "Tal\\ "]
[Black "\"x\""]
)";
  std::string pgn = write_temporary_file("quotes.pgn", tags + "[Result \"*\"]\n\n1. e4 e5 *\n");
  annotate("annotate " + pgn + " w 1 9 5");
  std::string can = read_file(pgn + ".can");
  for (const std::string& line : lines_of(tags))
    EXPECT_NE(can.find(line + "\n"), std::string::npos) << line << "\n" << can;
  std::string extractor = find_pgn_extract();
  if (extractor.empty()) GTEST_SKIP() << "pgn-extract is not installed";
  EXPECT_EQ(run_shell("'" + extractor + "' -s -r '" + pgn + ".can' 2>&1"), "");
  std::string extracted = run_shell("'" + extractor + "' -s '" + pgn + ".can' 2>&1");
  for (const std::string& line : lines_of(tags))
    EXPECT_NE(extracted.find(line + "\n"), std::string::npos) << line << "\n" << extracted;
}

// By hand: the 40-move game at depth 6, with the time it takes.
TEST_F(AnnotateTest, DISABLED_FortyMoveGameAtDepthSix) {
  options.sd = 6;
  std::string pgn = write_temporary_file("forty.pgn", read_test_data("annotate/training_game.pgn"));
  auto started = std::chrono::steady_clock::now();
  std::string console = annotate("annotate " + pgn + " wb 1 0.3 30");
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("80 moves at sd 6: %.2f s, %d searches, %d comments\n", took.count(),
              count_occurrences(console, "Searching all legal moves.") +
                  count_occurrences(console, "Searching only the move played in game."),
              int(commented_moves(read_file(pgn + ".can")).size()));
}

TEST_F(AnnotateTest, MovesWordsSelectTheirMoves) {
  std::string pgn = write_temporary_file("range.pgn", BLUNDER_GAME);
  // A single number or an open range runs to the end of the game, so "4" and "4-" select the same
  // moves. A b after the number starts at Black's move, an end without a letter includes Black's
  // reply, and an end beyond the game, as in "4-9", stops at the last move.
  struct Case {
    std::string words;
    std::vector<std::string> commented;
  } cases[] = {
      {"wb 2-3", {"2w", "2b", "3w", "3b"}},
      {"wb 4", {"4w", "4b", "5w", "5b"}},
      {"wb 4-", {"4w", "4b", "5w", "5b"}},
      {"wb 4b", {"4b", "5w", "5b"}},
      {"wb 3b-4", {"3b", "4w", "4b"}},
      {"w 1-2", {"1w", "2w"}},
      {"b 4-9", {"4b", "5b"}},
  };
  for (const Case& c : cases) {
    // A negative margin comments every selected move, the best ones too.
    annotate("annotate " + pgn + " " + c.words + " -0.01 5");
    EXPECT_EQ(commented_moves(read_file(pgn + ".can")), c.commented) << c.words;
  }
}

TEST_F(AnnotateTest, LinesSearchedAndWritten) {
  std::string pgn = write_temporary_file("lines.pgn", BLUNDER_GAME);
  const std::string ALL = "Searching all legal moves.", ONLY = "Searching only the move played in game.";
  struct Case {
    std::string words;
    std::string san;  // the move looked at
    // The search counts cover all selected moves, while lines counts only the comments after san.
    // In the last case two moves are searched, 2... Qxd5 and 3... Qxg2, but just the one line
    // after Qxg2 is counted.
    int all_searches, only_searches, lines;
  } cases[] = {
      // N = 1, margin 0.3, the best line begins with the move played: no comment.
      {"b 2-2 0.3 5", "Qxd5", 1, 0, 0},
      {"b 3-3 0.3 5", "Qxg2", 1, 1, 2},
      // N = 3 with a margin: three best lines, then the losing move alone.
      {"b 3-3 0.5 5 3", "Qxg2", 3, 1, 4},
      // Found first, the played line ends the search (below itself plus the margin).
      {"b 2-2 0.5 5 3", "Qxd5", 1, 0, 0},
      // N = -3 and a negative margin: three lines, the played one written once.
      {"b 2-2 -0.01 5 -3", "Qxd5", 3, 0, 3},
      // N = 0: only the move played is searched, and its line is shown.
      {"b 2-3 0.3 5 0", "Qxg2", 0, 2, 1},
  };
  for (const Case& c : cases) {
    std::string console = annotate("annotate " + pgn + " " + c.words);
    std::string can = read_file(pgn + ".can");
    EXPECT_EQ(count_occurrences(console, ALL), c.all_searches) << c.words;
    EXPECT_EQ(count_occurrences(console, ONLY), c.only_searches) << c.words;
    auto comments = comments_after(can, c.san);
    EXPECT_EQ(int(comments.size()), c.lines) << c.words << "\n" << can;
  }
}

// Black to move with two legal moves: N = -3 writes no more lines than there
// are moves, and the line found when the last root move goes is not written.
TEST_F(AnnotateTest, NegativeCountStopsAtTheLastRootMove) {
  std::string pgn = write_temporary_file(
      "two.pgn", "[Event \"Two\"]\n[FEN \"k7/8/2K5/8/8/8/8/7R b - - 0 1\"]\n\n1... Kb8 2. Rh8+ *\n");
  std::string console = annotate("annotate " + pgn + " b 1 -0.01 5 -3");
  std::string can = read_file(pgn + ".can");
  // Black's king can go only to b8 or a7. Two searches use up both moves, so the third line asked
  // for is never searched.
  EXPECT_EQ(count_occurrences(console, "Searching all legal moves."), 2);
  EXPECT_NE(can.find("  1.     ...     Kb8\n"), std::string::npos) << can;
  auto comments = comments_after(can, "Kb8");
  // The count must hold before the two entries are read by index, so this is an ASSERT.
  ASSERT_EQ(comments.size(), 2u) << can;
  EXPECT_NE(comments[0].find("1. ... Kb8"), std::string::npos) << comments[0];
  EXPECT_NE(comments[1].find("1. ... Ka7"), std::string::npos) << comments[1];
  // The set-up position goes with the game, so that it can be read again.
  EXPECT_NE(can.find("[FEN \"k7/8/2K5/8/8/8/8/7R b - - 0 1\"]\n[SetUp \"1\"]\n"), std::string::npos) << can;
  std::string extractor = find_pgn_extract();
  if (extractor.empty()) GTEST_SKIP() << "pgn-extract is not installed";
  EXPECT_EQ(run_shell("'" + extractor + "' -s -r '" + pgn + ".can' 2>&1"), "");
}

// A commented White move ends its text line; Black's reply stands on its own.
TEST_F(AnnotateTest, BrokenLineTakesTwoColumnsAgain) {
  std::string pgn = write_temporary_file("columns.pgn", BLUNDER_GAME);
  annotate("annotate " + pgn + " w 1-1 -0.01 5");
  std::string can = read_file(pgn + ".can");
  // The 2 after the brace is the search depth set by the fixture. Black's d5 repeats the move
  // number with dots in White's column, and from move 2 on both moves share a line again.
  static const std::regex layout(
      "\n\n  1\\.      e4\n( {16}\\(\\{2:[^\n]*\\$1[0-9]\\)\n)+\n  1\\.     \\.\\.\\.      d5\n"
      "  2\\.    exd5    Qxd5\n  3\\.     Nc3    Qxg2\n");
  EXPECT_TRUE(std::regex_search(can, layout)) << can;
  // Nothing selected: header, the moves in two columns and the result.
  annotate("annotate " + pgn + " w 9 0.3 5");
  // The second run has replaced the file, so it is read again. The game has five moves, so a start
  // at move 9 selects none.
  can = read_file(pgn + ".can");
  EXPECT_NE(can.find("{search time limit is 5.00}\n\n  1.      e4      d5\n  2.    exd5    Qxd5\n"
                     "  3.     Nc3    Qxg2\n  4.    Bxg2      e5\n  5.     Nf3     Nc6\n\n       1-0 \n\n\n"),
            std::string::npos)
      << can;
}

TEST_F(AnnotateTest, PlayerNameSelectsTheSide) {
  std::string pgn = write_temporary_file("player.pgn", BLUNDER_GAME);
  // Part of a name is enough: Bet finds Beta, who has Black, so only Black's moves get comments.
  annotate("annotate " + pgn + " Bet 1 -0.01 5");
  std::string can = read_file(pgn + ".can");
  EXPECT_NE(can.find("{annotating for player Bet}\n"), std::string::npos);
  EXPECT_EQ(commented_moves(can), (std::vector<std::string>{"1b", "2b", "3b", "4b", "5b"}));

  std::string console = annotate("annotate " + pgn + " Gamma 1 -0.01 5");
  EXPECT_NE(console.find("Player name doesn't match any PGN name tag, retry\n"), std::string::npos);
  // The single letter x is refused as a colour and not looked up as a player name, so the message
  // differs from the one for Gamma.
  console = annotate("annotate " + pgn + " x 1 -0.01 5");
  EXPECT_NE(console.find("invalid color specification, retry\n"), std::string::npos);
  // The first run left moves in this file. That they are gone shows that the file was written anew
  // and that no game was annotated into it.
  EXPECT_EQ(read_file(pgn + ".can").find("  1."), std::string::npos);
}

TEST_F(AnnotateTest, IllegalMoveEndsOnlyItsGame) {
  std::string games = std::string(
                          "[Event \"First\"]\n[White \"Alpha\"]\n[Black \"Beta\"]\n[Result \"1-0\"]\n\n"
                          "1. e4 d5 2. exd5 Qxd5 3. Nc3 Ke5 4. Bxg2 e5 1-0\n\n") +
                      BLUNDER_GAME;
  std::string pgn = write_temporary_file("illegal.pgn", games);
  std::string console = annotate("annotate " + pgn + " w 1 0.3 5");
  EXPECT_NE(console.find("ERROR.  game 1 (Alpha - Beta): move 3... Ke5 is illegal; annotated up to it\n"),
            std::string::npos)
      << console;
  std::string can = read_file(pgn + ".can");
  EXPECT_NE(can.find("  3.     Nc3\n       1-0 \n"), std::string::npos) << can;
  EXPECT_NE(can.find("[Event \"Blunder\"]"), std::string::npos);
  EXPECT_NE(can.find("  4.    Bxg2      e5\n"), std::string::npos) << can;
  // The second game has its own tags, not the first game's left over.
  EXPECT_EQ(count_occurrences(can, "[WhiteElo \"1500\"]"), 1);
}

TEST_F(AnnotateTest, GamesWithoutTagsEndAtTheirMarkers) {
  // The third game has an illegal move: the rest of it is skipped up to its marker.
  std::string pgn = write_temporary_file(
      "tagless.pgn", "1. e4 e5 2. Nf3 Nc6 1-0\n1. d4 d5 * 1. c4 Qxh7 2. Nc3 0-1\n1. g3 g6 2. Bg2 1/2-1/2\n");
  // A margin no move reaches: the move lines stand without comments between them.
  std::string console = annotate("annotate " + pgn + " w 1 9 5");
  EXPECT_NE(console.find("ERROR.  game 3 (? - ?): move 1... Qxh7 is illegal; annotated up to it\n"), std::string::npos)
      << console;
  std::string can = read_file(pgn + ".can");
  EXPECT_EQ(count_occurrences(can, "[Annotator "), 4) << can;
  for (const char* moves : {"  1.      e4      e5\n  2.     Nf3     Nc6\n", "  1.      d4      d5\n",
                            "  1.      c4\n       * \n", "  1.      g3      g6\n  2.     Bg2\n       * \n"})
    EXPECT_NE(can.find(moves), std::string::npos) << moves << can;
  EXPECT_EQ(can.find("Nc3"), std::string::npos) << can;
}

TEST_F(AnnotateTest, AFenTagBelongsToItsGameAndARefusedOneLeavesItsGameOut) {
  std::string pgn = write_temporary_file("fen.pgn",
                                         "[Event \"a\"]\n\n1. e4 e5 *\n\n"
                                         "[Event \"b\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. d4 d5 2. c4 *\n\n"
                                         "[Event \"c\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e3 Kd7 *\n"
                                         "1. Nf3 Nf6 *\n");
  std::string console = annotate("annotate " + pgn + " w 1 9 5");
  EXPECT_NE(console.find("ERROR.  game 2 (? - ?): its FEN tag was refused; the game is left out\n"), std::string::npos)
      << console;
  std::string can = read_file(pgn + ".can");
  EXPECT_EQ(count_occurrences(can, "[Annotator "), 3) << can;
  EXPECT_EQ(can.find("[Event \"b\"]"), std::string::npos) << can;
  EXPECT_EQ(can.find("d4"), std::string::npos) << can;
  EXPECT_NE(can.find("[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]"), std::string::npos) << can;
  EXPECT_NE(can.find("  1.      e3     Kd7\n"), std::string::npos) << can;
  // The game after the set-up one starts from the standard array.
  EXPECT_NE(can.find("  1.     Nf3     Nf6\n"), std::string::npos) << can;
  EXPECT_EQ(count_occurrences(can, "[FEN "), 1) << can;
}

TEST_F(AnnotateTest, AGameWithoutMarkerEndsAtTheNextGamesTags) {
  std::string pgn = write_temporary_file("unmarked.pgn",
                                         "[Event \"a\"]\n[WhiteElo \"1500\"]\n\n1. e4 e5\n\n"
                                         "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[Event \"b\"]\n\n1. e3 Kd7 *\n");
  std::string console = annotate("annotate " + pgn + " w 1 9 5");
  EXPECT_EQ(console.find("illegal"), std::string::npos) << console;
  std::string can = read_file(pgn + ".can");
  EXPECT_EQ(count_occurrences(can, "[Annotator "), 2) << can;
  // The second game has its own tags and its own position.
  EXPECT_EQ(count_occurrences(can, "[WhiteElo \"1500\"]"), 1) << can;
  EXPECT_NE(can.find("[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]"), std::string::npos) << can;
  EXPECT_NE(can.find("  1.      e3     Kd7\n"), std::string::npos) << can;
}

TEST_F(AnnotateTest, HtmlIsWellFormedWithDiagramsAndEscapedText) {
  std::string game = BLUNDER_GAME;
  game.replace(game.find("Blunder"), 7, "<script>x</script> & \\\"co\\\"");
  std::string pgn = write_temporary_file("page.pgn", game);
  annotate("annotateh " + pgn + " b 1 0.3 5");
  std::string html = read_file(pgn + ".html");
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(check_html(html), "") << html;
  EXPECT_EQ(html.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n", 0), 0u);
  EXPECT_NE(html.find("[Event \"&lt;script&gt;x&lt;/script&gt; &amp; \\&quot;co\\&quot;\"]<br>\n"), std::string::npos)
      << html;
  EXPECT_NE(html.find("</BODY>\n</HTML>\n"), std::string::npos);
  // One diagram, before 3... Qxg2: Black to move, the queen on d5, a8 a light square.
  EXPECT_EQ(count_occurrences(html, "<TABLE"), 1);
  EXPECT_EQ(count_occurrences(html, "<IMG"), 64);
  EXPECT_NE(html.find("<H2>Black to move.</H2>\n"), std::string::npos);
  EXPECT_NE(html.find("<TD><IMG ALT=\"*R\" SRC=\"bitmaps/wbr.gif\"></TD>\n"), std::string::npos);
  EXPECT_NE(html.find("<TD><IMG ALT=\"*Q\" SRC=\"bitmaps/wbq.gif\"></TD>\n"), std::string::npos);
  EXPECT_NE(html.find("<TD><IMG ALT=\" \" SRC=\"bitmaps/bsq.gif\"></TD>\n"), std::string::npos);
  EXPECT_NE(html.find("<TD><IMG ALT=\"R\" SRC=\"bitmaps/bwr.gif\"></TD>\n"), std::string::npos);
  EXPECT_NE(html.find(" +-)<br>\n"), std::string::npos) << html;

  // A player name with markup in it comes out escaped.
  game.replace(game.find("Beta"), 4, "<b>Beta");
  pgn = write_temporary_file("page.pgn", game);
  annotate("annotateh " + pgn + " <b>Beta 1 0.3 5");
  html = read_file(pgn + ".html");
  EXPECT_NE(html.find("{annotating for player &lt;b&gt;Beta}<br>\n"), std::string::npos) << html;
  EXPECT_EQ(check_html(html), "");
}

// The game in progress, its game file and the settings are as they were.
TEST_F(AnnotateTest, GameInProgressAndSettingsComeBack) {
  SearchContext* main = &main_context();
  FILE* game_file = std::tmpfile();
  FILE* before_file = interface_state.game_file;
  interface_state.game_file = game_file;
  execute_command_text(main, "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
  game.game_move_number = 3;
  write_game_slot(0, "e4");
  write_game_slot(1, "e5");
  execute_command_text(main, "pgn White Someone");
  // The values differ from those the command line asks for, such as 5 seconds, so a setting that
  // is not put back shows up below.
  options.st = 700;
  options.swindle = 1;
  options.asymmetry = -25;
  options.ponder = 1;
  // The reference values are taken after the whole set-up and just before the command, so that
  // only its own changes can make them differ.
  const uint64_t key = main->position.hash_key;
  const std::string fen = start_fen_text;
  const int repetitions = main->repetition_count;

  std::string pgn = write_temporary_file("kept.pgn", BLUNDER_GAME);
  annotate("annotate " + pgn + " wb 1 0.3 5");
  EXPECT_FALSE(read_file(pgn + ".can").empty());

  EXPECT_EQ(main->position.hash_key, key);
  EXPECT_EQ(start_fen_text, fen);
  EXPECT_EQ(main->repetition_count, repetitions);
  EXPECT_EQ(game.game_move_number, 3);
  EXPECT_EQ(game.side_to_move, WHITE);
  // The pgn command stores the value with a space after it.
  EXPECT_STREQ(pgn_tags.white, "Someone ");
  EXPECT_EQ(interface_state.game_file, game_file);
  char word[16];
  EXPECT_TRUE(read_game_slot(1, word, sizeof word));
  EXPECT_STREQ(word, "e5");
  // The game in progress has only two half-moves. A move of the annotated game left in the record
  // would fill this slot.
  EXPECT_FALSE(read_game_slot(2, word, sizeof word));
  EXPECT_EQ(options.sd, 2);
  EXPECT_EQ(options.st, 700);
  EXPECT_EQ(options.swindle, 1);
  EXPECT_EQ(options.asymmetry, -25);
  EXPECT_EQ(options.ponder, 1);
  EXPECT_EQ(interface_state.annotating, 0);
  EXPECT_EQ(interface_state.search_on_own_time, 0);

  // The earlier file is put back before the scratch one is closed, so the global never refers to a
  // closed stream.
  interface_state.game_file = before_file;
  std::fclose(game_file);
  // TearDown puts back only sd and display, so these are set by hand.
  options.st = 0;
  options.asymmetry = -40;
}

// The whole program: the game played before `annotate` goes on after it, with
// the same moves in its record and the same position.
TEST(AnnotateProgram, GameGoesOnAfterAnnotating) {
  std::string directory = make_temporary_directory();
  std::ofstream(directory + "/g.pgn") << BLUNDER_GAME;
  ProgramRun run = run_program(directory, "",
                               "sd 2\ne4\nNf3\nhistory\nsavepos\nannotate g.pgn wb 1 0.3 5\nhistory\nsavepos\n"
                               "d4\nhistory\nquit\n");
  EXPECT_EQ(run.exit_status, 0);
  // Cuts out the text from the first history heading after the given place up to the end of the
  // savepos output, so one comparison covers both the moves and the position.
  auto section = [&](size_t from) {
    size_t start = run.output.find("    white       black\n", from);
    size_t end = run.output.find("FEN save complete.\n", start);
    if (start == std::string::npos || end == std::string::npos) return std::string("(missing)");
    return run.output.substr(start, end - start);
  };
  // This is the console line for the last move of the annotated game, so a search from here finds
  // the second history and not the first.
  size_t annotated = run.output.find("Black(5): Nc6\n");
  ASSERT_NE(annotated, std::string::npos) << run.output;
  std::string before = section(0), after = section(annotated);
  EXPECT_EQ(before, after);
  // If both sections were missing they would also be equal, so the contents are checked as well.
  EXPECT_NE(before.find("  2  Nf3  "), std::string::npos) << before;
  EXPECT_NE(before.find("setboard "), std::string::npos) << before;
  size_t last = run.output.rfind("    white       black\n");
  // The engine has answered e4 and Nf3 itself, so d4 entered after annotating is White's third
  // move.
  EXPECT_NE(run.output.find("  3  d4  ", last), std::string::npos) << run.output.substr(last);
  EXPECT_NE(read_file(directory + "/g.pgn.can").find("  4.    Bxg2      e5\n"), std::string::npos);
}

}  // namespace
