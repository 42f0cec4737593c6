/*
 * Runs the book's create command on small PGN texts and on generated games, then checks both what
 * it prints and the bytes it leaves behind. Most tests go one way: PGN text is written to a
 * temporary directory, the command builds a .bin file, that file is decoded, and records are
 * looked up by the key of a move line. The open book, the sort run size and TMPDIR belong to the
 * process rather than to a test, so they are put back afterwards. The last test needs a build that
 * dies by a signal, so it forks and judges the child by its exit status and the files it leaves.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "book/book_builder.h"
#include "book_test_helpers.h"
#include "game_generator.h"
#include "test_support.h"

namespace {

// Runs `run` with TMPDIR naming `scratch`, then puts TMPDIR back as it was.
std::string run_with_tmpdir(const std::string& scratch, const std::function<std::string()>& run) {
  // Null means the variable was unset, which must stay distinct from set but empty: the first is
  // restored with unsetenv, the second with an empty value.
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv, which may change or free the storage that getenv's pointer refers to.
  std::string saved_text = saved ? saved : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  std::string printed = run();
  if (saved) setenv("TMPDIR", saved_text.c_str(), 1);
  else unsetenv("TMPDIR");
  return printed;
}

// Five games: marks, every result kind, a move played twice in one game.
const char* const SMALL_PGN =
    "[Event \"one\"]\n[Site \"a\"]\n[Result \"1-0\"]\n\n"
    "1. e4! e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n"
    "[Event \"two\"]\n[Site \"a\"]\n[Result \"0-1\"]\n\n"
    "1. e4 c5? 2. Nf3 d6 0-1\n\n"
    "[Event \"three\"]\n[Site \"a\"]\n[Result \"1/2-1/2\"]\n\n"
    "1. d4 d5 2. c4 e6 1/2-1/2\n\n"
    "[Event \"four\"]\n[Site \"a\"]\n[Result \"*\"]\n\n"
    "1. e4 e5 2. Nf3!? Nf6 *\n\n"
    "[Event \"five\"]\n[Site \"a\"]\n[Result \"1-0\"]\n\n"
    "1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nc6 1-0\n\n";

// A fresh directory for each test keeps books apart. TearDown closes the book and hands back a run
// size of 0, because a tiny run size set by one test would otherwise still hold in the next.
struct BookBuild : ::testing::Test {
  std::string directory = make_temporary_directory();
  void TearDown() override {
    close_main_book();
    set_book_sort_run_records(0);
  }
  // Writes games.pgn anew on each call, so a second build in one test replaces the earlier games.
  // The arguments follow the file name in the order maxply, minplay, win/lose percentage. The
  // result is the printed text; the book itself is read back through decoded().
  std::string build(const std::string& pgn, const std::string& arguments, const std::string& name = "book") {
    write_text_file(directory + "/games.pgn", pgn);
    return run_book_line(directory + "/" + name + " create " + directory + "/games.pgn " + arguments);
  }
  DecodedBook decoded(const std::string& file = "book.bin") {
    return decode_book_bytes(read_file(directory + "/" + file));
  }
};

// A status word keeps its marks in the top 8 bits and the play count in the low 24: 0xA8000003
// splits into marks 0xA8 and a count of 3.
uint32_t marks(const DecodedRecord* r) { return r->status >> 24; }
uint32_t played(const DecodedRecord* r) { return r->status & 0xffffff; }

// The totals follow from SMALL_PGN: its games have 6, 4, 4, 4 and 6 moves, 24 together. Five
// repeat an earlier one: e4 in game two, e4, e5 and Nf3 in game four, and the second Nf3 in game
// five, which leaves 19 unique positions.
TEST_F(BookBuild, CountsMarksAndResultsOfKnownMoves) {
  std::string printed = build(SMALL_PGN, "40");
  EXPECT_NE(printed.find("parsed 24 moves (5 games)."), std::string::npos) << printed;
  EXPECT_NE(printed.find("book contains 19 unique positions."), std::string::npos) << printed;
  EXPECT_NE(printed.find("deepest book line was 6 plies."), std::string::npos) << printed;
  DecodedBook book = decoded();
  ASSERT_TRUE(book.well_formed) << book.fault;
  EXPECT_EQ(book.version, 19 << 16 | 7);

  struct Expected {
    std::vector<std::string> line;
    uint32_t count;
    uint32_t marks;
  };
  // The high mark bits are results: 0x80 for 1-0, 0x40 for a draw, 0x20 for 0-1. The low bits are
  // move marks, with 0x08 for "!" and 0x02 for "?", so Nf3!? after e4 e5 carries both. Marks from
  // several games are ORed, while the count adds up.
  const Expected expected[] = {
      // "!" once, a White win, a Black win and an unfinished game (counted as White's).
      {{"e4"}, 3, 0x08 | 0x80 | 0x20},
      {{"e4", "e5"}, 2, 0x80},
      {{"e4", "e5", "Nf3"}, 2, 0x80 | 0x08 | 0x02},
      {{"e4", "c5"}, 1, 0x02 | 0x20},
      {{"d4"}, 1, 0x40},
      {{"d4", "d5", "c4", "e6"}, 1, 0x40},
      // Played twice in game five: from the start and again after the knights went home.
      {{"Nf3"}, 2, 0x80},
      {{"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nc6"}, 1, 0x80},
  };
  for (const Expected& e : expected) {
    const DecodedRecord* r = find_record(book, expected_book_key(e.line));
    // A missing record has to end the test here, as the checks below read through the pointer.
    ASSERT_NE(r, nullptr) << e.line.back();
    EXPECT_EQ(played(r), e.count) << e.line.back();
    EXPECT_EQ(marks(r), e.marks) << e.line.back();
    EXPECT_EQ(r->learn_value, 0.0f);
    EXPECT_EQ(r->cap_score, -65536);
  }
  // Every move from the start shares one cluster; untouched buckets hold -1.
  uint64_t e4 = expected_book_key({"e4"});
  // The top 15 bits of a key choose one of 32768 buckets. SMALL_PGN opens with e4, d4 and Nf3,
  // hence three records in this one.
  EXPECT_EQ(book.clusters[int(e4 >> 49)].size(), 3u);
  int empty = 0;
  for (int32_t entry : book.index) empty += entry == -1;
  EXPECT_EQ(empty, 32768 - int(book.clusters.size()));
}

// A minplay of 2 drops moves played once. The cluster of a position whose moves are all dropped
// stays in the file with a count of 0, so its index entry is not -1 as an untouched bucket's is.
TEST_F(BookBuild, MinplayLeavesEmptyClustersAndTinyRunsGiveTheSameBytes) {
  build(SMALL_PGN, "40 2");
  DecodedBook book = decoded();
  ASSERT_TRUE(book.well_formed) << book.fault;
  EXPECT_NE(find_record(book, expected_book_key({"e4"})), nullptr);
  EXPECT_EQ(find_record(book, expected_book_key({"d4"})), nullptr);
  // After 1. d4 only d5 was played, once: its bucket keeps an entry and a count-0 cluster.
  uint64_t d5 = expected_book_key({"d4", "d5"});
  EXPECT_NE(book.index[d5 >> 49], -1);
  EXPECT_TRUE(book.clusters[int(d5 >> 49)].empty());

  std::string normal = read_file(directory + "/book.bin");
  // With 3 records to a run, the 24 parsed moves make the 8 runs named below. The run size may
  // change how the sort is done but not one byte of the book.
  set_book_sort_run_records(3);
  std::string printed = build(SMALL_PGN, "40 2");
  EXPECT_NE(printed.find("merging sorted files (8)"), std::string::npos) << printed;
  EXPECT_EQ(read_file(directory + "/book.bin"), normal);
}

// Builds the same games twice, first at the default run size for reference bytes, then at one
// record a run, and expects equal books and an empty scratch directory.
TEST_F(BookBuild, ManyRunsAreMergedInPassesAndLeaveNoRunFiles) {
  prepare_engine_for_tests();
  std::string pgn = generate_pgn_games(12, 5);
  std::string first = build(pgn, "30");
  // Twenty characters are enough to hold "parsed " and the move count; the 7 added further down
  // steps over that word to the digits.
  std::string parsed = first.substr(first.find("parsed "), 20);
  std::string normal = read_file(directory + "/book.bin");
  ASSERT_TRUE(decoded().well_formed);

  std::string scratch = make_temporary_directory();
  set_book_sort_run_records(1);  // hundreds of runs: beyond what one merge takes
  std::string printed = run_with_tmpdir(scratch, [&] { return build(pgn, "30"); });
  EXPECT_NE(printed.find(parsed), std::string::npos) << printed;
  EXPECT_GT(std::atoi(parsed.c_str() + 7), 103);
  size_t merging = printed.find("merging sorted files (");
  ASSERT_NE(merging, std::string::npos);
  // The 22 steps over "merging sorted files (" to the number. At one record a run there are more
  // than 103 runs to begin with, so a figure of at most 103 shows that earlier passes had already
  // joined some.
  EXPECT_LE(std::atoi(printed.c_str() + merging + 22), 103);
  EXPECT_EQ(read_file(directory + "/book.bin"), normal);
  DIR* left = opendir(scratch.c_str());
  ASSERT_NE(left, nullptr);
  int entries = 0;
  while (readdir(left)) entries++;
  closedir(left);
  // An empty directory still lists "." and "..", so 2 means that nothing was left.
  EXPECT_EQ(entries, 2) << "run files left in " << scratch;
}

TEST_F(BookBuild, WinLosePercentageScreensByTheMoversResults) {
  std::string pgn;
  auto add = [&](const char* move, const char* result, int times) {
    for (int i = 0; i < times; i++)
      pgn += std::string("[Site \"s\"]\n[Result \"") + result + "\"]\n\n1. " + move + " " + result + "\n\n";
  };
  add("a3", "1-0", 2);
  add("a3", "0-1", 5);
  add("h3", "1-0", 3);
  add("h3", "0-1", 6);
  // Maxply 10, minplay 0, win/lose 50%. Wins are measured against losses, not against games: h3
  // won 3 of its 9 games, a third, yet stays because 3 is half of its 6 losses.
  std::string printed = build(pgn, "10 0 50");
  EXPECT_NE(printed.find("discarded 1 moves (win/lose=50.0%)."), std::string::npos) << printed;
  DecodedBook book = decoded();
  EXPECT_EQ(find_record(book, expected_book_key({"a3"})), nullptr);  // 2 < 2.5
  EXPECT_NE(find_record(book, expected_book_key({"h3"})), nullptr);  // 3 >= 3
}

// A book named "books" stores play weights where another stores counts. The two weights for e4 are
// ORed, 17 (10001) with 12 (01100) giving 29 (11101), where a count would be 2. A move without a
// weight, like e5, holds 0 although it was played.
TEST_F(BookBuild, WeightsModeOrsPlayWeightsAndNamesKeepTheirBin) {
  const char* pgn =
      "[Site \"s\"]\n[Result \"1-0\"]\n\n1. e4 {play 17} e5 1-0\n\n"
      "[Site \"s\"]\n[Result \"1-0\"]\n\n1. e4 {play 12} c5 1-0\n\n";
  build(pgn, "10", "books");
  DecodedBook starter = decoded("books.bin");
  ASSERT_TRUE(starter.well_formed) << starter.fault;
  const DecodedRecord* e4 = find_record(starter, expected_book_key({"e4"}));
  ASSERT_NE(e4, nullptr);
  EXPECT_EQ(played(e4), 17u | 12u);
  EXPECT_EQ(played(find_record(starter, expected_book_key({"e4", "e5"}))), 0u);

  // A name that already ends in .bin is used as given, without a second ending.
  build(pgn, "10", "mine.bin");
  EXPECT_TRUE(decoded("mine.bin").well_formed);
  EXPECT_EQ(read_file(directory + "/mine.bin.bin"), "");
}

TEST_F(BookBuild, ResultCodeCarriesOverWithoutSiteTags) {
  const char* pgn =
      "[Event \"x\"]\n[Result \"0-1\"]\n\n1. e4 0-1\n\n"
      "[Event \"y\"]\n\n1. d4 1-0\n\n";
  build(pgn, "10");
  DecodedBook book = decoded();
  // The second game has no Result tag, so d4 takes 0x20, a Black win, from the game before. The
  // 1-0 that closes its move text does not set the code; it would have given 0x80.
  EXPECT_EQ(marks(find_record(book, expected_book_key({"d4"}))), 0x20u);
}

TEST_F(BookBuild, IllegalMoveSkipsTheRestOfItsGameOnly) {
  const char* pgn =
      "[Site \"s\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qxh7 Nc6 3. Bc4 1-0\n\n"
      "[Site \"s\"]\n[Result \"1-0\"]\n\n1. d4 d5 1-0\n\n";
  std::string printed = build(pgn, "20");
  EXPECT_NE(printed.find("ERROR!  move 2: Qxh7 is illegal (line 4)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("found 1 errors during parsing."), std::string::npos);
  DecodedBook book = decoded();
  EXPECT_EQ(find_record(book, expected_book_key({"e4", "e5", "Nc6"})), nullptr);
  EXPECT_NE(find_record(book, expected_book_key({"d4", "d5"})), nullptr);
}

TEST_F(BookBuild, AFenTagAppliesToItsOwnGameOnly) {
  const char* pgn =
      "[Site \"s\"]\n[Result \"1-0\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 1-0\n\n"
      "[Site \"s\"]\n[Result \"1-0\"]\n\n1. Nc3 Nf6 1-0\n\n";
  std::string printed = build(pgn, "20");
  // The second game has no FEN tag and must start from the usual position. On the first game's
  // board, with kings and one pawn, Nc3 has no knight to play it and would be counted as an error.
  EXPECT_NE(printed.find("found 0 errors"), std::string::npos) << printed;
  EXPECT_NE(find_record(decoded(), expected_book_key({"Nc3", "Nf6"})), nullptr);
}

TEST_F(BookBuild, GamesEndAtTheirMarkersAndFenTagsStayWithTheirGame) {
  // Follows the FEN cases as a probe. It can be played from the usual start only: on the
  // king-and-pawn board Black has no pawn for e5, so a position carried over would raise the error
  // count and lower the move count.
  const std::string start_only = "1. e4 e5 2. Nf3 Nc6 *\n";
  // The totals show what counts as a game: one without a legal move adds nothing, and the last g3
  // g6 needs no marker because the text ends there. In the illegal-move case the total is 4, d4 d5
  // and e4 c5; Qxh7 and the e6 after it are left out. The NUL is added as a single character
  // because a string built from a literal would stop at it.
  struct Case {
    const char* name;
    std::string pgn;
    // Matched as one string across the line break, so the two lines must also be printed next to
    // each other.
    const char* totals;  // parsed and errors lines
    std::vector<std::vector<std::string>> present, absent;
  } cases[] = {
      {"movetext lines only",
       "1. d4 d5 2. c4 e6 1/2-1/2\n1. e4 c5 2. Nf3 d6 1-0\n1. c4 e5 0-1 1. Nf3 d5 *\n1. g3 g6\n",
       "parsed 14 moves (5 games).\nfound 0 errors",
       {{"d4", "d5", "c4", "e6"}, {"e4", "c5", "Nf3", "d6"}, {"c4", "e5"}, {"Nf3", "d5"}, {"g3", "g6"}},
       {}},
      {"an illegal move skips to its game's marker",
       "1. d4 d5 2. Qxh7 e6 1/2-1/2\n1. e4 c5 1-0\n",
       "parsed 4 moves (2 games).\nfound 1 errors",
       {{"e4", "c5"}},
       {{"d4", "d5", "Qxh7"}}},
      {"a FEN game without moves",
       "[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n*\n\n[Event \"b\"]\n\n" + start_only,
       "parsed 4 moves (1 games).\nfound 0 errors",
       {{"e4", "e5", "Nf3", "Nc6"}},
       {}},
      {"a FEN game without moves or marker",
       "[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n[Event \"b\"]\n\n" + start_only,
       "parsed 4 moves (1 games).\nfound 0 errors",
       {{"e4", "e5", "Nf3", "Nc6"}},
       {}},
      {"a FEN tag first in its game",
       "1. d4 d5\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 *\n[Event \"c\"]\n" + start_only,
       "parsed 8 moves (3 games).\nfound 0 errors",
       {{"d4", "d5"}, {"e4", "e5", "Nf3", "Nc6"}},
       {}},
      {"move text without tags after a FEN game's marker",
       "[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 *\n" + start_only,
       "parsed 6 moves (2 games).\nfound 0 errors",
       {{"e4", "e5", "Nf3", "Nc6"}},
       {}},
      {"a refused FEN tag",
       "[Event \"a\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. d4 d5 *\n\n[Event \"b\"]\n\n" + start_only,
       "parsed 4 moves (1 games).\nfound 1 errors",
       {{"e4", "e5", "Nf3", "Nc6"}},
       {{"d4"}}},
      {"a NUL byte",
       std::string("1. d4 d5 2. c4") + '\0' + " e6 *\n" + start_only,
       "parsed 4 moves (1 games).\nfound 1 errors",
       {{"e4", "e5", "Nf3", "Nc6"}},
       {{"d4"}}},
      {"CR line ends",
       "[Event \"a\"]\r[Result \"1-0\"]\r\r1. d4 d5\r2. c4 e6 1-0\r\r[Event \"b\"]\r\r1. e4 e5 2. Nf3 Nc6 *\r",
       "parsed 8 moves (2 games).\nfound 0 errors",
       {{"d4", "d5", "c4", "e6"}, {"e4", "e5", "Nf3", "Nc6"}},
       {}},
  };
  for (const Case& c : cases) {
    std::string printed = build(c.pgn, "20");
    EXPECT_NE(printed.find(c.totals), std::string::npos) << c.name << ":\n" << printed;
    DecodedBook book = decoded();
    for (const auto& line : c.present)
      EXPECT_NE(find_record(book, expected_book_key(line)), nullptr) << c.name << ": " << line.back();
    for (const auto& line : c.absent)
      EXPECT_EQ(find_record(book, expected_book_key(line)), nullptr) << c.name << ": " << line.back();
    close_main_book();
  }
}

TEST_F(BookBuild, MarksGluedToMarksOrCheckSignsAreRead) {
  const char* pgn =
      "1. e4!= e5?! 2. Bc4!! Nc6?= 3. Qh5!? Nf6?? 4. Qxf7!# 1-0\n"
      "1. d4?= d5! *\n";
  std::string printed = build(pgn, "20");
  EXPECT_NE(printed.find("parsed 9 moves (2 games).\nfound 0 errors"), std::string::npos) << printed;
  DecodedBook book = decoded();
  const std::vector<std::string> line = {"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7#"};
  const uint32_t expected[] = {0x0C, 0x0A, 0x10, 0x06, 0x0A, 0x01, 0x08};
  for (size_t n = 1; n <= line.size(); n++) {
    // Looks up the position after the first n moves: n = 3 is e4 e5 Bc4, whose "!!" gives 0x10.
    const DecodedRecord* r = find_record(book, expected_book_key({line.begin(), line.begin() + long(n)}));
    ASSERT_NE(r, nullptr) << line[n - 1];
    // The mask 0x1f leaves out the three result bits, 0x20 to 0x80, so that only the move marks
    // are compared.
    EXPECT_EQ(marks(r) & 0x1f, expected[n - 1]) << line[n - 1];
  }
  const DecodedRecord* d4 = find_record(book, expected_book_key({"d4"}));
  ASSERT_NE(d4, nullptr);
  EXPECT_EQ(marks(d4) & 0x1f, 0x06u);
}

TEST_F(BookBuild, RunsThatCannotBeWrittenLeaveNoFilesAndKeepTheOldBook) {
  prepare_engine_for_tests();
  build(SMALL_PGN, "40");
  const std::string old_book = read_file(directory + "/book.bin");
  close_main_book();
  // The games are written before the file size limit is set, and the build below is started with
  // run_book_line because build() would write them again under the limit.
  write_text_file(directory + "/games.pgn", generate_pgn_games(12, 5));
  std::string scratch = make_temporary_directory();
  // Runs of 2000 bytes under a 1500-byte file size limit; the engine ignores
  // the signal at start-up, so the write fails instead.
  set_book_sort_run_records(200);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
  // builder can report.
  auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved_limit;
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  rlimit limited = saved_limit;
  // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process may
  // raise the soft one again afterwards.
  limited.rlim_cur = 1500;
  setrlimit(RLIMIT_FSIZE, &limited);
  std::string printed = run_with_tmpdir(
      scratch, [&] { return run_book_line(directory + "/book create " + directory + "/games.pgn 30"); });
  // Restored before the checks, since the limit holds for the whole test process and would also
  // stop larger files written later.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_signal);
  EXPECT_NE(printed.find("ERROR!  write failed, disk probably full.\nERROR.  no book was built; " + directory +
                         "/book.bin is unchanged."),
            std::string::npos)
      << printed;
  EXPECT_EQ(read_file(directory + "/book.bin"), old_book);
  DIR* left = opendir(scratch.c_str());
  ASSERT_NE(left, nullptr);
  int entries = 0;
  while (readdir(left)) entries++;
  closedir(left);
  EXPECT_EQ(entries, 2) << "run files left in " << scratch;
  // After a failure the directory is kept, so that its contents can be looked at.
  if (!HasFailure()) rmdir(scratch.c_str());
}

TEST_F(BookBuild, FailuresSayNoBookWasBuiltAndKeepTheOldOne) {
  build(SMALL_PGN, "40");
  std::string old_book = read_file(directory + "/book.bin");
  close_main_book();

  // A tag without any moves counts as empty input, and the book from the build above must survive
  // it.
  std::string printed = build("[Event \"nothing\"]\n", "40");
  EXPECT_NE(printed.find("ERROR - empty input PGN file"), std::string::npos) << printed;
  EXPECT_NE(printed.find("no book was built"), std::string::npos);
  EXPECT_EQ(printed.find("unique positions"), std::string::npos);
  EXPECT_EQ(read_file(directory + "/book.bin"), old_book);

  printed = run_book_line(directory + "/book create " + directory + "/missing.pgn 40");
  EXPECT_NE(printed.find("file " + directory + "/missing.pgn does not exist."), std::string::npos) << printed;

  printed = run_book_line(std::string(130, 'x') + " create " + directory + "/games.pgn 40");
  EXPECT_NE(printed.find("longer than 123 characters"), std::string::npos) << printed;

  // Overflowing, negative or infinite counts are refused, not wrapped round.
  const char* bad_numbers[][2] = {{"99999999999", "maxply must be a number from 1 to 100000"},
                                  {"-5", "maxply must be a number from 1 to 100000"},
                                  {"40 99999999999", "minplay must be a number from 0 to 1000000000"},
                                  {"40 0 1e400", "win/lose % must be a number from 0 to 1000"}};
  for (const auto& bad : bad_numbers) {
    // The text goes in right after the file name, so "40 0 1e400" supplies a good maxply and
    // minplay and reaches the percentage, where 1e400 is too large for a double.
    printed = run_book_line("book create " + directory + "/games.pgn " + bad[0]);
    EXPECT_NE(printed.find(bad[1]), std::string::npos) << bad[0] << ": " << printed;
    EXPECT_EQ(printed.find("unique positions"), std::string::npos) << bad[0];
    EXPECT_EQ(read_file(directory + "/book.bin"), old_book) << bad[0];
  }

  printed = run_book_line("book create " + directory + "/games.pgn");
  // Compared whole, so nothing else may be printed when maxply is left out.
  EXPECT_EQ(printed, "usage:  <binfile> create <pgn-filename> maxply [minplay] [win/lose %]\n");

  // An output that is a directory is named as one before any work is done.
  ASSERT_EQ(mkdir((directory + "/shelf.bin").c_str(), 0700), 0);
  printed = run_book_line(directory + "/shelf create " + directory + "/games.pgn 40");
  EXPECT_EQ(printed, "ERROR.  " + directory + "/shelf.bin is a directory, not a book file.\n");

  // Run files with nowhere to go: the message names the place it could not use.
  set_book_sort_run_records(3);
  printed = run_with_tmpdir(directory + "/missing", [&] { return build(SMALL_PGN, "40"); });
  EXPECT_NE(printed.find("ERROR.  unable to make a scratch directory in " + directory +
                         "/missing (No such file or directory).\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(read_file(directory + "/book.bin"), old_book);
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (dirent* entry = readdir(listing))
      if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
    closedir(listing);
  }
  // readdir promises no order; sorting lets callers compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// What the build in the child process prints goes here: the signal comes with
// the merge's first progress mark, when the run files and the unfinished book
// are all there.
struct SignalledBuild {
  int signal_number = 0;
  // The witness is a file because the child's memory is lost to the parent: the counts seen at the
  // signal can only come back through the file system.
  std::string book_directory, scratch, witness;
  int broken_pipe = -1;  // a pipe whose reader is gone
  // Gathers the text of every write, as the awaited phrase may arrive split over two of them.
  std::string printed;
};
// Global because the write callback is given a null cookie and finds its state here. It is filled
// in after the fork, so the parent's copy keeps its defaults.
SignalledBuild signalled_build;

// Stands in for stdout's write function. It returns the full size to tell stdio that the text was
// taken, up to the call in which the merge message appears; that call records the files present
// and then raises the signal.
ssize_t print_then_signal_at_merge(void*, const char* text, size_t size) {
  SignalledBuild& b = signalled_build;
  b.printed.append(text, size);
  if (b.printed.find("merging sorted files") == std::string::npos) return ssize_t(size);
  int runs = 0, unfinished = 0;
  for (const std::string& made : names_in(b.scratch))
    for (const std::string& run : names_in(b.scratch + "/" + made)) runs += run.rfind("sort.", 0) == 0;
  // The trailing dot matters: "book.bin." matches an unfinished file beside the book but not
  // book.bin itself.
  for (const std::string& name : names_in(b.book_directory)) unfinished += name.rfind("book.bin.", 0) == 0;
  // The temporary stream is closed at the end of this statement, so the counts are on file before
  // the signal can end the process.
  std::ofstream(b.witness) << runs << " " << unfinished;
  // SIGPIPE as a closed console pipe gives it: a write that has no reader.
  if (b.signal_number == SIGPIPE) {
    // Should the signal be ignored or blocked, write returns -1 and the child leaves with code 3,
    // which the parent can tell from a death by signal.
    if (write(b.broken_pipe, "x", 1) < 0) _exit(3);
  } else {
    raise(b.signal_number);
  }
  return ssize_t(size);
}

TEST(BookBuildSignals, ABuildEndedByASignalLeavesNoPartsAndKeepsTheOldBook) {
  prepare_engine_for_tests();
  const std::string pgn = generate_pgn_games(1500, 7);  // above 100,000 moves: the merge prints a mark
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string directory = make_temporary_directory();
    const std::string scratch = make_temporary_directory();
    // Kept in a third directory so that the other two can be compared with exact lists of names at
    // the end.
    const std::string witness = make_temporary_directory() + "/seen";
    write_text_file(directory + "/games.pgn", pgn);
    write_text_file(directory + "/book.bin", "the book before");
    // Text still in the buffer would be copied into the child by fork and could then be printed
    // twice.
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As the engine runs at the console: every ending signal at its default action.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
      setenv("TMPDIR", scratch.c_str(), 1);
      // Set in the child alone, so the parent's run size needs no restoring. Six full runs on disk
      // stand for 120,000 records.
      set_book_sort_run_records(20000);
      signalled_build = {signal_number, directory, scratch, witness, -1, ""};
      int ends[2];
      if (pipe(ends) != 0) _exit(2);
      // The pipe was made after the fork, so this was its one reading end; from here a write to
      // the other end raises SIGPIPE.
      close(ends[0]);
      signalled_build.broken_pipe = ends[1];
      cookie_io_functions_t io{};
      io.write = print_then_signal_at_merge;
      // With glibc stdout can be assigned, so what the build prints passes through the callback
      // above.
      stdout = fopencookie(nullptr, "w", io);
      run_book_line(directory + "/book create " + directory + "/games.pgn 400");
      // _exit leaves without the exit handlers and the remaining tests, which belong to the
      // parent.
      _exit(0);  // built to the end: no signal came
    }
    int status = 0;
    bool ended = false;
    // Polls for up to 1200 times 100 ms, two minutes, so that a build that hangs fails the test
    // instead of blocking it.
    for (int waited = 0; waited < 1200 && !ended; waited++) {
      // With WNOHANG waitpid returns 0 while the child still runs, and its pid once it has ended.
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      kill(child, SIGKILL);
      // Collects the killed child, which would otherwise remain as a zombie.
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the build did not end";
    // The build must die by the signal itself: tidying up and then exiting normally does not pass.
    // The printed status helps to tell the cases apart, as an exit code of 3 shows as 768 and a
    // build that ran to its end as 0.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    // The parts were there when the signal came...
    EXPECT_EQ(read_file(witness), "6 1");  // six runs on disk, the seventh in memory
    // ...and are gone, the old book kept.
    EXPECT_EQ(names_in(scratch), std::vector<std::string>{});
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"book.bin", "games.pgn"}));
    EXPECT_EQ(read_file(directory + "/book.bin"), "the book before");
  }
}

}  // namespace
