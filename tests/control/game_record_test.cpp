#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/make_move.h"
#include "board/notation.h"
#include "board/position.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "core/state.h"
#include "test_support.h"

namespace {

std::vector<std::string> directory_entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(path.c_str())) {
    while (dirent* entry = readdir(directory))
      if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
    closedir(directory);
  }
  return names;
}

// A fresh game at the start position with its own game file.
class GameRecordTest : public testing::Test {
 protected:
  SearchContext* main = nullptr;

  void SetUp() override {
    main = prepare_engine_for_tests();
    // SetUp() also runs in the middle of tests, so the file of the previous row is closed here
    // before a new one takes its place. The check is needed because TearDown() leaves a null
    // pointer and fclose does not accept one.
    if (interface_state.game_file) std::fclose(interface_state.game_file);
    // A tmpfile has no name and is gone once closed, so each row starts with an empty record and
    // nothing has to be deleted.
    interface_state.game_file = std::tmpfile();
    interface_state.transcript_file = nullptr;
    interface_state.command_input = stdin;
    interface_state.xboard_mode = interface_state.ics_mode = 0;
    interface_state.search_on_own_time = interface_state.ponder_search_running = 0;
    game.side_to_move = WHITE;
    game.game_move_number = 1;
    game.force = 0;
    end_game_record_here();
    main->repetition_count = 0;
    // The start position is entry 0 of the list while the count stays 0: the count is the index of
    // the newest entry, not the number of entries.
    main->repetition_list[0] = main->position.hash_key;
    copy_cut(pgn_tags.result, sizeof pgn_tags.result, "*");
  }

  void TearDown() override {
    std::fclose(interface_state.game_file);
    interface_state.game_file = nullptr;
    // An empty text means the usual start position. A text left behind by setboard or by fen()
    // could make the next test's take-backs replay from the wrong start.
    start_fen_text[0] = 0;
  }

  // Bypasses the line reader and gives the line straight to the interpreter. All it prints is
  // returned, so tests can compare whole messages and also notice extra output.
  std::string run(const std::string& line) {
    return capture_output([&] { execute_command_text(main, line.c_str()); });
  }

  // Plays moves as the game loop records them.
  void play(const std::vector<const char*>& moves) {
    // A failed ASSERT_NE leaves only play(), not the test that called it, so after a bad move text
    // the checks that follow fail as well. The first failure names the cause.
    for (const char* text : moves) {
      int side = game.side_to_move;
      PackedMove move = parse_move_algebraic(main, text, 0, side, 0, 0);
      ASSERT_NE(move, 0u) << text;
      // The text is made before the move is applied, since algebraic text depends on the position
      // the move is played from.
      write_game_slot(game_slot_index(game.game_move_number, side), format_move_algebraic(main, move, 0, side).text);
      apply_game_move(main, move, side);
      game.side_to_move = 1 - side;
      // Only Black's move completes a number: after e4 e5 Nf3 the game stands at move 2 with Black
      // to move.
      if (side == BLACK) game.game_move_number++;
    }
  }

  // `savepos *` leaves its text in start_fen_text, from where it is returned. Fields that are
  // empty at the end are left out, so the start position ends in "w KQkq".
  std::string fen() {
    run("savepos *");
    return start_fen_text;
  }

  std::string history() { return run("history"); }
};

// undo takes back one half-move and remove takes back two: after e4 e5 Nf3, remove leaves e4 with
// Black to move at move 1. reset goes to the given move for the side now on move: after five
// half-moves Black is on move, so `reset 2` keeps e4 e5 Nf3.
TEST_F(GameRecordTest, TakeBacksReplayTheRecordFromTheStart) {
  struct Case {
    std::vector<const char*> moves;
    const char* command;
    int move_number, side;
    std::vector<const char*> same_as;  // the moves whose position must result
  } cases[] = {
      {{"e4", "e5", "Nf3"}, "remove", 1, BLACK, {"e4"}},
      {{"e4"}, "undo", 1, WHITE, {}},
      {{"e4", "e5"}, "undo", 1, BLACK, {"e4"}},
      {{"e4", "e5", "Nf3", "Nc6", "Bb5"}, "reset 2", 2, BLACK, {"e4", "e5", "Nf3"}},
      // Going forward past the position on the board replays nothing more.
      {{"e4", "e5"}, "reset 5", 2, WHITE, {"e4", "e5"}},
      {{"e4", "e5"}, "reset 0", 1, WHITE, {"e4", "e5"}},
      {{}, "undo", 1, WHITE, {}},
  };
  for (const Case& c : cases) {
    // The expected position comes from playing same_as in a fresh game, so the table needs no FEN
    // text. The second SetUp() then clears that game away before the real moves are played.
    SetUp();
    play(c.same_as);
    std::string expected = fen();
    SetUp();
    play(c.moves);
    run(c.command);
    EXPECT_EQ(game.game_move_number, c.move_number) << c.command;
    EXPECT_EQ(game.side_to_move, c.side) << c.command;
    EXPECT_EQ(fen(), expected) << c.command;
  }
}

TEST_F(GameRecordTest, TakenBackMovesAreRedoneUntilNewMovesOverwriteThem) {
  play({"e4", "e5", "Nf3"});
  run("undo");
  run("undo");
  EXPECT_EQ(history(), "    white       black\n  1  e4          ...\n");
  // reset with the old move number brings the taken-back moves back.
  run("reset 2");
  // One undo gave the move to White and the next gave it to Black, so reset aims at move 2 with
  // Black to move, which is just after Nf3.
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(game.game_move_number, 2);
  EXPECT_EQ(history(), "    white       black\n  1  e4          e5        \n  2  Nf3         ...\n");
  run("undo");
  run("undo");
  play({"c5", "Nc3"});
  EXPECT_EQ(history(), "    white       black\n  1  e4          c5        \n  2  Nc3         ...\n");
  // The game now ends at Nc3: the old Nf3 in the slot after it is not redone.
  std::string out = run("reset 3");
  EXPECT_NE(out.find("NOTICE: the game's moves end at move 2, Black to move.\n"), std::string::npos) << out;
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(game.game_move_number, 2);
  EXPECT_EQ(history(), "    white       black\n  1  e4          c5        \n  2  Nc3         ...\n");
  // remove takes back both Nc3 and c5, the last half-move of each side, and leaves e4 alone.
  run("remove");
  EXPECT_EQ(history(), "    white       black\n  1  e4          ...\n");
}

TEST_F(GameRecordTest, SetboardWithBlackToMoveRecordsWhitesPass) {
  std::string out = run("setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(game.game_move_number, 1);
  EXPECT_STREQ(start_fen_text, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
  play({"e5", "Nf3", "Nc6"});
  EXPECT_EQ(history(), "    white       black\n  1  pass        e5        \n  2  Nf3         Nc6       \n");
  // The take-back replays the pass from the stored start.
  run("undo");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(game.game_move_number, 2);
  run("reset 1");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
  play({"e5"});
  std::string pgn = run("savegame");
  EXPECT_NE(
      pgn.find("[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\"]\n[SetUp \"1\"]\n\n1... e5 *\n"),
      std::string::npos)
      << pgn;
}

// The second command removes the pass rather than adding one for Black, so the move number stays 1
// and the history is empty again.
TEST_F(GameRecordTest, WhiteAndBlackPassAndTakeThePassBack) {
  run("black");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(history(), "    white       black\n  1  pass        ...\n");
  run("white");
  EXPECT_EQ(game.side_to_move, WHITE);
  EXPECT_EQ(game.game_move_number, 1);
  EXPECT_EQ(history(), "    white       black\n");
}

// The side that gives up the move may not be in check, since its king could then be captured. In
// the third row the rook on a1 attacks the king on e1, so White can't hand over the move. A
// refusal must change neither board, side nor record.
TEST_F(GameRecordTest, SideChangesThatLeaveAKingInCheckAreRefused) {
  struct Case {
    const char* setup;
    const char* command;
    int side_after;
  } cases[] = {
      // After Qh5+ Black is to move and in check: White may not take the move.
      {"setboard rnbqkbnr/ppppp1pp/8/5p1Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq -", "white", BLACK},
      {"setboard 4k2Q/8/1Q1N4/6Q1/5b2/8/8/4K3 b - -", "white", BLACK},
      {"setboard 4k3/8/8/8/8/8/8/r3K3 w - -", "black", WHITE},
      // Flipped, the white rook on e1 would give check with White to move.
      {"setboard 4r3/8/8/8/8/8/8/4K2k w - -", "flip", WHITE},
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.setup);
    std::string before = fen();
    std::string record = history();
    EXPECT_EQ(run(c.command), "ERROR side not on move is in check!\n") << c.setup;
    EXPECT_EQ(game.side_to_move, c.side_after) << c.setup;
    EXPECT_EQ(fen(), before) << c.setup;
    EXPECT_EQ(history(), record) << c.setup;
  }
}

TEST_F(GameRecordTest, ConsoleForceReplacesTheLastMove) {
  play({"e4", "e5"});
  // White is on move at move 2, so the last half-move is Black's e5. Its slot is overwritten with
  // d5, while side and move number stay as they were.
  std::string out = run("force d5");
  EXPECT_EQ(game.side_to_move, WHITE);
  EXPECT_EQ(game.game_move_number, 2);
  EXPECT_EQ(history(), "    white       black\n  1  e4          d5        \n");
  std::string before = fen();
  // Nf6 alone would be a legal reply to e4; the trailing x is what makes the text no move.
  out = run("force Nf6x");
  EXPECT_NE(out.find("illegal move."), std::string::npos) << out;
  // An illegal replacement leaves the game as it was.
  EXPECT_EQ(fen(), before);
  EXPECT_EQ(game.side_to_move, WHITE);
  EXPECT_EQ(history(), "    white       black\n  1  e4          d5        \n");
}

// A target is written only when a pawn can capture on it: after e4 c5 e5 d5 the pawn on e5 can
// take on d6. In the last row Kf7 costs Black the right k, and White's Q remains.
TEST_F(GameRecordTest, SaveposWritesTheFieldsAndReadsBack) {
  struct Case {
    std::vector<const char*> moves;
    const char* setup;
    const char* expected;
  } cases[] = {
      {{}, nullptr, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq"},
      {{"e4", "c5", "e5", "d5"}, nullptr, "rnbqkbnr/pp2pppp/8/2ppP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6"},
      {{}, "setboard 4k3/8/8/3pP3/8/8/8/4K3 w - d6", "4k3/8/8/3pP3/8/8/8/4K3 w - d6"},
      {{"Kf7"}, "setboard r3k2r/8/8/8/8/8/8/R3K2R b Qk", "r6r/5k2/8/8/8/8/8/R3K2R w Q"},
  };
  std::string dir = make_temporary_directory();
  for (const Case& c : cases) {
    SetUp();
    if (c.setup) run(c.setup);
    play(c.moves);
    EXPECT_EQ(fen(), c.expected);
    u64 key = main->position.hash_key;
    int side = game.side_to_move;
    std::string file = dir + "/position.fen";
    EXPECT_EQ(run("savepos " + file), "FEN save complete.\n");
    std::string text = read_file(file);
    // The file is a small script: a setboard line and then exit, which hands input back after the
    // file is read. Only the first line is fed to the interpreter below.
    EXPECT_EQ(text, std::string("setboard ") + c.expected + "\nexit\n");
    // Read back through the interpreter: the same position, side and key.
    SetUp();
    run(text.substr(0, text.find('\n')));
    EXPECT_EQ(fen(), c.expected);
    EXPECT_EQ(main->position.hash_key, key) << c.expected;
    EXPECT_EQ(game.side_to_move, side);
  }
}

// flip swaps the colours and turns the ranks over, so the rook on h1 becomes a black one on h8.
// flop mirrors the files: e1 goes to d1 and the target d6 to e6. Neither changes the side to move.
TEST_F(GameRecordTest, FlipAndFlopKeepThePositionConsistent) {
  struct Case {
    const char* setup;
    const char* command;
    const char* expected;
  } cases[] = {
      // Colours exchange: White's king-side right becomes Black's; the
      // en-passant target no longer fits White to move and is dropped.
      {"setboard 4k3/8/8/3pP3/8/8/8/4K2R w K d6", "flip", "4k2r/8/8/8/3Pp3/8/8/4K3 w k"},
      // Files mirror: the kings leave the e-file (no castling), the target moves with its pawns.
      {"setboard 4k3/8/8/3pP3/8/8/8/4K2R w K d6", "flop", "3k4/8/8/3Pp3/8/8/8/R2K4 w - e6"},
      {"setboard 4k3/8/8/8/8/8/8/R3K2R w KQ", "flip", "r3k2r/8/8/8/8/8/8/4K3 w kq"},
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.setup);
    run(c.command);
    EXPECT_EQ(count_board_state_faults(main, 0), 0);
    EXPECT_EQ(fen(), c.expected) << c.command;
    u64 key = main->position.hash_key;
    // Setting up the same text from scratch must give the key that flip or flop left. A stale
    // castling or en-passant part in the key would show up here.
    run(std::string("setboard ") + c.expected);
    EXPECT_EQ(main->position.hash_key, key) << c.expected;
  }
}

TEST_F(GameRecordTest, TagValuesAreExactAndBounded) {
  // White takes all the words and puts a blank after each, hence the trailing one. Round keeps
  // only its first word.
  run("pgn White John Smith");
  EXPECT_STREQ(pgn_tags.white, "John Smith ");
  run("pgn Round 7 extra");
  EXPECT_STREQ(pgn_tags.round, "7");
  // A std::string copy is needed here, as a pointer into the tag would follow any change. A year
  // alone is not accepted as a date.
  std::string before = pgn_tags.date;
  run("pgn Date 2000");
  EXPECT_EQ(before, pgn_tags.date);
  std::string longer;
  for (int i = 0; i < 30; i++) longer += " abcdefghi";
  // Thirty words of ten characters each, blanks included, make 300, more than the tag holds. The
  // text is cut to leave room for its terminator.
  run("pgn Event" + longer);
  EXPECT_EQ(std::strlen(pgn_tags.event), sizeof pgn_tags.event - 1);
  EXPECT_EQ(run("pgn White"), "usage:  pgn <tag> <value>\n");
}

// Quotes and backslashes in tag values are written as PGN string escapes, so
// that the saved game reads back, here and in pgn-extract, with the same values.
TEST_F(GameRecordTest, SavedTagValuesReadBackWithTheirQuotesAndBackslashes) {
  const struct {
    const char* command;
    char* field;
    const char* value;  // as stored and as read back
    const char* line;   // as saved
  } cases[] = {
      {R"(pgn White Bob "The" Tal\)", pgn_tags.white, R"(Bob "The" Tal\ )", R"([White "Bob \"The\" Tal\\ "])"},
      {R"(pgn Black a\\b)", pgn_tags.black, R"(a\\b )", R"([Black "a\\\\b "])"},
      {R"(pgn Event "quoted")", pgn_tags.event, R"("quoted" )", R"([Event "\"quoted\" "])"},
      {R"(pgn Round \")", pgn_tags.round, R"(\")", R"([Round "\\\""])"},
  };
  for (const auto& c : cases) run(c.command);
  play({"e4", "e5"});
  std::string dir = make_temporary_directory();
  std::string file = dir + "/tags.pgn";
  run("savegame " + file);
  std::string saved = read_file(file);
  std::string shown = run("tags");
  for (const auto& c : cases) {
    EXPECT_STREQ(c.field, c.value) << c.command;
    EXPECT_NE(saved.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << saved;
    EXPECT_NE(shown.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << shown;
    copy_cut(c.field, 8, "?");
  }
  run("read " + file);
  for (const auto& c : cases) EXPECT_STREQ(c.field, c.value) << c.command;

  const std::string tool = find_pgn_extract();
  if (tool.empty()) GTEST_SKIP() << "pgn-extract is not installed";
  EXPECT_EQ(run_pgn_extract(tool, file, dir + "/out.pgn"), "") << saved;
  // pgn-extract writes each value again as it read it.
  std::string extracted = read_file(dir + "/out.pgn");
  for (const auto& c : cases) EXPECT_NE(extracted.find(std::string(c.line) + "\n"), std::string::npos) << extracted;
}

TEST_F(GameRecordTest, SmallCommandsAndTheirUsage) {
  EXPECT_EQ(run("wild 5"), "sorry, only wild7 implemented at present\n");
  run("wild 7");
  EXPECT_EQ(fen(), "4k3/5ppp/8/8/8/8/PPP5/3K4 w -");
  EXPECT_EQ(run("reset"), "usage:  reset <movenumber>\n");
  EXPECT_EQ(run("search"), "usage:  search <move>\n");
  run("mn 12");
  EXPECT_EQ(game.game_move_number, 12);
  // The wild 7 position is still on the board, where e4 would not be a legal move.
  SetUp();
  run("search e4");
  EXPECT_EQ(PackedMove(game.search_only_move), parse_move_algebraic(main, "e4", 0, WHITE, 1, 0));
  // Set back by hand so that no later search is limited to e4.
  game.search_only_move = 0;
  EXPECT_NE(run("read /no/such/file").find("file /no/such/file does not exist."), std::string::npos);
}

TEST_F(GameRecordTest, LoadFindsTheTitledPositionAndABareFenLineSetsUp) {
  std::string dir = make_temporary_directory();
  std::string file = dir + "/suite.txt";
  std::FILE* out = std::fopen(file.c_str(), "w");
  std::fputs(
      "title first\nsetboard 4k3/8/8/8/8/8/8/4K2R w K\nsolution Rh8\n"
      "title second one\r\nsetboard 4k3/8/8/8/8/8/8/R3K3 b Q\n",
      out);
  std::fclose(out);
  EXPECT_EQ(run("load " + file), "usage:  input <filename> title\n");
  EXPECT_EQ(run("load " + file + " second"), "");
  EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/R3K3 b Q");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(run("load " + file + " third"), "");
  EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/R3K3 b Q");
  EXPECT_EQ(run("load /no/such/file x"), "file does not exist.\n");

  SetUp();
  // Kings side by side: the position is refused and the game left as it was.
  play({"e4"});
  std::string refused = run("8/8/8/8/8/8/k7/K7 b - -");
  EXPECT_EQ(refused, "ERROR side not on move is in check!\n");
  EXPECT_STREQ(start_fen_text, "");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(history(), "    white       black\n  1  e4          ...\n");
  run("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b");
  EXPECT_STREQ(start_fen_text, "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b -");
  EXPECT_EQ(game.side_to_move, BLACK);
  EXPECT_EQ(history(), "    white       black\n  1  pass        ...\n");
}

TEST_F(GameRecordTest, SavesThatCannotBeWrittenSaySoAndKeepTheOldFile) {
  std::vector<const char*> moves = {"e4", "e5", "Nf3", "Nc6"};
  const char* cycle[] = {"Bc4", "Bc5", "Bb3", "Bb6"};
  for (int i = 0; i < 60; i++) moves.push_back(cycle[i % 4]);
  play(moves);
  // A full device: every write fails.
  EXPECT_EQ(run("savegame /dev/full"), "ERROR.  unable to write /dev/full; PGN not saved.\n");
  EXPECT_EQ(run("savepos /dev/full"), "ERROR.  unable to write /dev/full; FEN not saved.\n");

  // A file size limit (its signal ignored, as the engine ignores it): the
  // writes fail part way and the file saved before is still there, whole.
  std::string dir = make_temporary_directory();
  const std::string file = dir + "/game.pgn";
  {
    FILE* old_file = std::fopen(file.c_str(), "w");
    ASSERT_NE(old_file, nullptr);
    std::fputs("an older game\n", old_file);
    std::fclose(old_file);
  }
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 256;  // the game's text is longer, the messages shorter
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string saved_game = run("savegame " + file);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(saved_game, "ERROR.  unable to write " + file + "; PGN not saved.\n");
  EXPECT_EQ(read_file(file), "an older game\n");
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"game.pgn"});  // no temporary left beside it
  EXPECT_EQ(run("savegame " + file), "PGN save complete.\n");
  EXPECT_NE(read_file(file).find("1. e4 e5"), std::string::npos);
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"game.pgn"});
}

TEST_F(GameRecordTest, SavegameBreaksLongMoveTextAndPgnExtractAcceptsIt) {
  // A 40-move game of shuffling knights and a few pawn moves.
  std::vector<const char*> moves = {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O", "Nf6", "d3", "O-O"};
  const char* cycle[] = {"Nc3", "Nb8", "Nb1", "Nc6"};
  for (int i = 0; i < 60; i++) moves.push_back(cycle[i % 4]);
  play(moves);
  copy_cut(pgn_tags.result, sizeof pgn_tags.result, "1/2-1/2");
  std::string dir = make_temporary_directory();
  std::string file = dir + "/game.pgn";
  EXPECT_EQ(run("savegame " + file), "PGN save complete.\n");
  std::string pgn = read_file(file);
  size_t moves_start = pgn.find("\n\n") + 2;
  std::string text = pgn.substr(moves_start);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (end + 1 < text.size()) {
      EXPECT_GE(line.size(), 60u) << line;
    }
    EXPECT_LT(line.size(), 80u) << line;
  }
  EXPECT_NE(text.find("35. Nb1 Nc6 1/2-1/2\n"), std::string::npos) << text;

  const std::string tool = find_pgn_extract();
  if (tool.empty()) GTEST_SKIP() << "pgn-extract is not installed";
  // Also a game that starts with Black to move.
  SetUp();
  run("setboard 4k3/8/8/8/8/8/4P3/4K3 b");
  play({"Kd7", "e4", "Ke6"});
  std::string second = dir + "/second.pgn";
  run("savegame " + second);
  for (const std::string& path : {file, second}) {
    std::string out = dir + "/out.pgn";
    EXPECT_EQ(run_pgn_extract(tool, path, out), "") << read_file(path);
    std::string extracted = read_file(out);
    EXPECT_NE(extracted.find("[Result"), std::string::npos) << extracted;
    EXPECT_NE(extracted.find(path == file ? "Nc6 1/2-1/2" : "2. e4 Ke6 *"), std::string::npos) << extracted;
  }
}

}  // namespace

namespace {

// `search` names the one root move of the next search: a move the side to move
// cannot make would leave that search with no move at all.
TEST_F(GameRecordTest, SearchTakesOnlyAMoveOfTheSideToMove) {
  struct Case {
    std::vector<const char*> moves;
    const char* command;
    const char* only;  // the move then searched alone, or "" for none kept
  } cases[] = {
      {{}, "search e5", ""},
      {{}, "search Nf6", ""},
      {{"e4"}, "search e4", ""},
      {{"e4"}, "search e5", "e5"},
  };
  for (const Case& c : cases) {
    SetUp();
    game.search_only_move = 0;
    play(c.moves);
    std::string out = run(c.command);
    PackedMove expected = c.only[0] ? parse_move_algebraic(main, c.only, 0, game.side_to_move, 1, 0) : 0;
    EXPECT_EQ(PackedMove(game.search_only_move), expected) << c.command;
    if (!c.only[0]) {
      EXPECT_NE(out.find("illegal move.\n"), std::string::npos) << c.command << ": " << out;
    }
  }
  // A refused move keeps the one named before it.
  SetUp();
  run("search d4");
  PackedMove d4 = parse_move_algebraic(main, "d4", 0, WHITE, 1, 0);
  run("search d5");
  EXPECT_EQ(PackedMove(game.search_only_move), d4);
  game.search_only_move = 0;
}

// Take-backs never reach before the position set up: with Black to move there,
// the move stays Black's.
TEST_F(GameRecordTest, TakeBacksStopAtABlackToMoveSetUp) {
  const char* setup = "setboard 4k3/8/8/8/8/8/8/R3K3 b - - 0 1";
  struct Case {
    std::vector<const char*> moves;
    const char* command;
    int move_number, side;
    std::vector<const char*> same_as;  // moves after the set-up whose position must result
  } cases[] = {
      {{}, "undo", 1, BLACK, {}},
      {{}, "remove", 1, BLACK, {}},
      {{"Kd7"}, "remove", 1, BLACK, {}},
      {{"Kd7"}, "undo", 1, BLACK, {}},
      {{"Kd7", "Ra7"}, "remove", 1, BLACK, {}},
      {{"Kd7", "Ra7"}, "undo", 2, WHITE, {"Kd7"}},
      {{"Kd7", "Ra7", "Ke6"}, "remove", 2, WHITE, {"Kd7"}},
      {{"Kd7"}, "reset 1", 1, BLACK, {}},
      {{"Kd7", "Ra7"}, "reset 0", 1, BLACK, {"Kd7", "Ra7"}},
  };
  for (const Case& c : cases) {
    SetUp();
    run(setup);
    play(c.same_as);
    std::string expected = run("savepos");
    SetUp();
    run(setup);
    play(c.moves);
    run(c.command);
    EXPECT_EQ(game.game_move_number, c.move_number) << c.command << " after " << c.moves.size();
    EXPECT_EQ(game.side_to_move, c.side) << c.command << " after " << c.moves.size();
    EXPECT_EQ(run("savepos"), expected) << c.command << " after " << c.moves.size();
  }
  // The saved game then starts with Black's move after the set-up.
  SetUp();
  run(setup);
  play({"Kd7"});
  run("remove");
  play({"Ke7", "Ra7"});
  std::string pgn = run("savegame");
  EXPECT_NE(pgn.find("[FEN \"4k3/8/8/8/8/8/8/R3K3 b - - 0 1\"]\n[SetUp \"1\"]\n\n1... Ke7 2. Ra7+ *\n"),
            std::string::npos)
      << pgn;
}

}  // namespace

namespace {

// A pass in mid-game, and the empty slots `mn` leaves, are nothing a PGN reader
// takes: the saved game starts after the last pass, from its position, and
// numbers the moves as they were played.
TEST_F(GameRecordTest, SavedGameHoldsNoPassesAndNoEmptyMoveNumbers) {
  struct Case {
    const char* setup;                                // a position set up first, or ""
    std::vector<std::vector<const char*>> stretches;  // moves, with a command between stretches
    const char* between;
    const char* expected;  // the saved game from its first tag after Result
  } cases[] = {
      {"",
       {{"e4", "d5"}, {"dxe4"}},
       "black",
       "[FEN \"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2\"]\n[SetUp \"1\"]\n\n"
       "{1. e4 d5 2. pass} 2... dxe4 *\n"},
      {"", {{"e4", "d5"}, {"Nf3", "dxe4"}}, "mn 4", "\n1. e4 d5 2. Nf3 dxe4 *\n"},
      {"", {{"e4"}, {"d5"}}, "mn 3", "\n1. e4 d5 *\n"},
      // The move handed over at the set-up itself: the FEN names the side that moves first.
      {"setboard 4k3/8/8/8/8/8/8/R3K3 w - -",
       {{}, {"Kd7", "Ra7+"}},
       "black",
       "[FEN \"4k3/8/8/8/8/8/8/R3K3 b - - 0 1\"]\n[SetUp \"1\"]\n\n1... Kd7 2. Ra7+ *\n"},
      {"setboard 4k3/8/8/8/8/8/8/R3K3 b - -",
       {{}, {"Ra7"}},
       "white",
       "[FEN \"4k3/8/8/8/8/8/8/R3K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n1. Ra7 *\n"},
  };
  const std::string tool = find_pgn_extract();
  std::string dir = make_temporary_directory();
  for (const Case& c : cases) {
    SetUp();
    if (c.setup[0]) run(c.setup);
    play(c.stretches[0]);
    run(c.between);
    play(c.stretches[1]);
    const std::string before = run("savepos");
    const int side = game.side_to_move, number = game.game_move_number;
    std::string file = dir + "/saved.pgn";
    run("savegame " + file);
    std::string pgn = read_file(file);
    size_t tags_end = pgn.find("[Result");
    ASSERT_NE(tags_end, std::string::npos) << pgn;
    EXPECT_EQ(pgn.substr(pgn.find('\n', tags_end) + 1), c.expected) << c.between;
    // Saving changes nothing in the game.
    EXPECT_EQ(run("savepos"), before) << c.between;
    EXPECT_EQ(game.side_to_move, side) << c.between;
    EXPECT_EQ(game.game_move_number, number) << c.between;
    if (!tool.empty()) {
      EXPECT_EQ(run_pgn_extract(tool, file, dir + "/out.pgn"), "") << pgn;
    }
  }
}

}  // namespace
