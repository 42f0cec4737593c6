/*
 * Checks learning from finished games and from imported files against real files in a temporary
 * directory. The fixture builds a small book from three games and opens the logs, lesson ring,
 * game file and transcript that the code under test reaches through global state. Tests write
 * moves into the game file, call LearnBook or the import command, then decode the book or read the
 * files back and compare them with exact text or bytes. Streams have to be flushed before their
 * files are read, and the globals are put back after each test so that the next one starts from
 * known settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/output.h"
#include "book/book_files.h"
#include "book/learning.h"
#include "book/position_learning.h"
#include "book_test_helpers.h"
#include "control/learning_commands.h"
#include "core/game_file.h"
#include "core/state.h"
#include "platform/clock.h"
#include "test_support.h"

namespace {

// Three lines from the start: e4 and d4, then e5 and c5 after e4, so that the
// first two plies of an e4 e5 game offer a choice and the third (Nf3) does not.
const char* const GAMES =
    "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n"
    "[Site \"a\"]\n[Result \"1-0\"]\n\n1. d4 d5 2. c4 e6 1-0\n\n"
    "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 c5 1-0\n\n";

std::string today() {
  char date[32];
  format_today_date(date, sizeof date);
  return date;
}

// Each test gets its own directory, book and streams, so values learned in one test never average
// into those of another. The helpers below read results back by file name instead of asking the
// learning code what it stored.
struct Learning : ::testing::Test {
  std::string directory = make_temporary_directory();
  SearchContext* context = nullptr;

  // The settings, game and tags are globals that outlive a fixture, so they are reset before
  // anything is opened. The book path must be set and the games written before the book is
  // created.
  void SetUp() override {
    context = prepare_search_for_tests();
    reset_settings_for_tests();
    game = GameState{};
    pgn_tags = PgnTags{};
    copy_cut(options.bookpath, sizeof options.bookpath, directory.c_str());
    write_text_file(directory + "/games.pgn", GAMES);
    run_book_line(directory + "/book create " + directory + "/games.pgn 10");
    ASSERT_NE(book_files.main_book_stream, nullptr);
    // Append mode keeps the lines already in the log and adds new ones at its end, which lets a
    // test look at just the tail that one call wrote.
    book_files.book_learning_log = open("book.lrn", "a");
    // An empty lesson ring is its 8-byte header alone: a lesson count of 0, then a last slot of
    // -1, so that the first lesson goes to slot 0. The length 8 is given because the string would
    // otherwise end at its first zero byte.
    write_text_file(directory + "/position.bin", std::string("\0\0\0\0\xff\xff\xff\xff", 8));
    write_text_file(directory + "/position.lrn", "position\n");
    book_files.position_lesson_stream = open("position.bin", "rb+");
    book_files.position_learning_log = open("position.lrn", "a");
    interface_state.game_file = open("game.001", "w+");
    interface_state.transcript_file = open("log.001", "w");
    set_game_record_end(0);
  }
  void TearDown() override {
    close_main_book();
    // The loop takes the addresses of the global pointers so that it can null them as well as
    // close them. If the ASSERT in SetUp fails, the streams after it were not opened there but
    // TearDown still runs, hence the null check.
    for (FILE** f : {&book_files.book_learning_log, &book_files.position_lesson_stream,
                     &book_files.position_learning_log, &interface_state.game_file, &interface_state.transcript_file})
      if (*f) {
        std::fclose(*f);
        *f = nullptr;
      }
    set_game_record_end(0);
    // A set-up left here would make the games of later tests count as begun from that position.
    start_fen_text[0] = 0;
    reset_settings_for_tests();
    game = GameState{};
    pgn_tags = PgnTags{};
  }
  FILE* open(const std::string& name, const char* mode) { return std::fopen((directory + "/" + name).c_str(), mode); }
  // Flushes the logs, ring and transcript first, since text still in a stdio buffer would be
  // absent from the file on disk. The main book stream is not among them: what learned() and cap()
  // see is what the learning code itself has written out.
  std::string file(const std::string& name) {
    for (FILE* f : {book_files.book_learning_log, book_files.position_lesson_stream, book_files.position_learning_log,
                    interface_state.transcript_file})
      if (f) std::fflush(f);
    return read_file(directory + "/" + name);
  }
  // Looks up the record of the position that the line leads to, so the result is the value of the
  // line's last move. A missing record gives -999, which cannot be mistaken for a record with
  // nothing learned, 0.
  float learned(const std::vector<std::string>& line) {
    DecodedBook book = decode_book_bytes(file("book.bin"));
    const DecodedRecord* r = find_record(book, expected_book_key(line));
    return r ? r->learn_value : -999.0f;
  }
  // A record without a CAP score holds -65536, so -999 for a missing record keeps the two cases
  // apart.
  int cap(const std::vector<std::string>& line) {
    DecodedBook book = decode_book_bytes(file("book.bin"));
    const DecodedRecord* r = find_record(book, expected_book_key(line));
    return r ? r->cap_score : -999;
  }
  std::string import(const std::string& arguments) {
    return run_command_handler(command_import, ("import " + arguments).c_str());
  }
  // The game so far in the game file, `end` of its slots being the game's own.
  void write_game(const std::vector<std::string>& moves, int end) {
    // Slot i holds ply i, counted from 0. Slots at or beyond `end` stay in the file as leftovers
    // that learning must not take for moves of the game.
    for (size_t i = 0; i < moves.size(); i++) write_game_slot(int(i), moves[i].c_str());
    set_game_record_end(end);
  }
};

TEST_F(Learning, GameOutOfBookSpreadsItsValueOverTheBookPliesItPlayed) {
  // The game is 1. e4 e5; Nf3 and Nc6 are left in the file from a take-back.
  write_game({"e4", "e5", "Nf3", "Nc6"}, 2);
  // The board is set to the position after 1. e4 e5, so that the checks below can tell whether
  // learning, which walks the game's moves, put it back.
  set_up_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  const uint64_t position_key = context->position.hash_key;
  game.side_to_move = WHITE;
  game.game_move_number = 2;
  game.engine_side = WHITE;
  // Ten engine moves out of book, falling steadily: the worst stands.
  std::string printed = capture_output([&] {
    // Records the scores 0, -50, ... -450, each at depth 10. Since they never rise again after the
    // worst one, -450 is the value selected.
    for (int h = 1; h <= 10; h++) {
      game.moves_since_book = h;
      LearnBook(context, -50 * (h - 1), 10, 0, LEARN_KIND_RECORD);
    }
    // The eleventh call does the learning. Its 999 is not taken as a score, or it would be a best
    // after the worst and win, but its depth 12 counts because it exceeds the recorded 10.
    game.moves_since_book = 11;
    LearnBook(context, 999, 12, 0, LEARN_KIND_RECORD);
    // Book learning acts once a game.
    LearnBook(context, 999, 12, 0, LEARN_KIND_NOW);
  });
  // The text appears once although LearnBook ran twelve times: ten calls only record, one learns,
  // and the last finds the book learning flag already cleared.
  EXPECT_EQ(printed, "LearnBook() executed\n");
  // The game position, side and move number are those of the game again.
  EXPECT_EQ(context->position.hash_key, position_key);
  EXPECT_EQ(game.side_to_move, WHITE);
  EXPECT_EQ(game.game_move_number, 2);
  EXPECT_EQ(options.learn & BOOK_LEARNING, 0);
  // -450 at depth 12 in class 0: 12 x 0.1 x -450 = -540, shared over the two plies with a choice.
  EXPECT_FLOAT_EQ(learned({"e4"}), -2.7f);
  // e4 is the first of two plies with a choice and gets half of -5.40 pawns; e5 is the second and
  // gets all of it. Nothing was stored before, so neither share is averaged.
  EXPECT_FLOAT_EQ(learned({"e4", "e5"}), -5.4f);
  EXPECT_FLOAT_EQ(learned({"e4", "e5", "Nf3"}), 0.0f);  // not a move of this game
  EXPECT_FLOAT_EQ(learned({"d4"}), 0.0f);
  // The braces hold value, depth and rating difference. Only e4 and e5 are logged because the
  // record ends at 2.
  EXPECT_EQ(file("book.lrn"),
            "[White \"unknown\"]\n[Black \"Pelkar 19.7 QV\"]\n[Date \"" + today() + "\"]\n e4 e5 {-540 12 0}\n");
}

TEST_F(Learning, ResultLearningAndAReadOnlyBook) {
  write_game({"e4", "c5"}, 2);
  options.engine_rating = options.opponent_rating = 2500;
  game.moves_since_book = 3;
  for (int i = 0; i < 3; i++) book_learn_scores[i] = 0;
  // Asked for while a ponder search holds the board: learned once it has ended.
  interface_state.ponder_search_running = 1;
  capture_output([&] { LearnBook(context, -300, 0, 1, LEARN_KIND_RESULT); });
  interface_state.ponder_search_running = 0;
  // The flag is still set and the book unchanged, which shows that the request was put off and not
  // dropped. run_deferred_learning then carries it out and clears the flag.
  EXPECT_NE(options.learn & RESULT_LEARNING, 0);
  EXPECT_FLOAT_EQ(learned({"e4"}), 0.0f);
  capture_output([&] { run_deferred_learning(); });
  EXPECT_EQ(options.learn & RESULT_LEARNING, 0);
  // A result value is not scaled by depth, as depth 0 would turn it into 0. The -300 is spread as
  // it stands: half on e4, the whole on c5.
  EXPECT_FLOAT_EQ(learned({"e4"}), -1.5f);
  EXPECT_FLOAT_EQ(learned({"e4", "c5"}), -3.0f);

  // Opened read-only: said once, nothing written.
  close_main_book();
  book_files.main_book_stream = open("book.bin", "rb");
  std::string printed = capture_output([&] {
    for (int i = 0; i < 2; i++) {
      // Learning clears its own flag, so it is switched on again before each call; otherwise the
      // second call would print nothing and the once-only notice would go untested.
      options.learn = 7;
      LearnBook(context, 300, 0, 1, LEARN_KIND_RESULT);
    }
  });
  EXPECT_EQ(printed,
            "LearnBook() executed\nbook file is read-only: learned values are not written to it.\n"
            "LearnBook() executed\n");
  EXPECT_FLOAT_EQ(learned({"e4"}), -1.5f);
}

// A game begun from a set-up learns on its own positions, but its line is not
// logged: book.lrn lines replay from the standard start, which it never had.
// A set-up of the standard array is the standard start.
TEST_F(Learning, AGameFromASetUpLogsNoLine) {
  // In the first case Black moves first, so "pass" fills White's slot 0 and e5 lands on slot 1.
  // The learned line still starts with e4, because the book key is that of the position reached.
  // An empty `logged` means that the log must not grow.
  const struct {
    const char* start;
    std::vector<std::string> moves;
    std::vector<std::string> learned_line;
    const char* logged;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", {"pass", "e5", "Nf3"}, {"e4", "e5"}, ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", {"d4", "d5", "c4"}, {"d4", "d5"}, " d4 d5 c4"},
  };
  for (const auto& c : cases) {
    const long logged_before = long(file("book.lrn").size());
    copy_cut(start_fen_text, sizeof start_fen_text, c.start);
    write_game(c.moves, 3);
    game.moves_since_book = 3;
    for (int i = 0; i < 3; i++) book_learn_scores[i] = book_learn_depths[i] = 0;
    options.learn = 7;
    capture_output([&] { LearnBook(context, -300, 0, 1, LEARN_KIND_RESULT); });
    EXPECT_EQ(options.learn & RESULT_LEARNING, 0) << c.start;
    // In the second case only d4 had an alternative in the book. d5 had none, but it carries on
    // the share reached so far, which after the single choice is the whole -300, or -3.0.
    EXPECT_FLOAT_EQ(learned(c.learned_line), -3.0f) << c.start;
    // The log keeps growing from case to case, so only the part added since `logged_before` is
    // examined.
    const std::string logged = file("book.lrn").substr(size_t(logged_before));
    if (c.logged[0]) {
      EXPECT_NE(logged.find(std::string(c.logged) + " {-300 0 0}\n"), std::string::npos) << c.start << "\n" << logged;
    } else {
      EXPECT_EQ(logged, "") << c.start;
    }
  }
}

TEST_F(Learning, ImportOfABookLearningLogReplaysItsLines) {
  // The second entry shows that a move number is passed over, and that one illegal move discards
  // the entire entry: d4 is legal but must neither learn nor be logged. The king cannot go to e7,
  // where its own pawn stands.
  write_text_file(directory + "/learned.txt",
                  "[White \"Someone\"]\n[Black \"Other\"]\n[Date \"2020.01.01\"]\n e4 e5 Nf3 {120 15 -200}\n"
                  "[White \"Someone\"]\n[Black \"Other\"]\n[Date \"2020.01.01\"]\n 1. d4 Ke7 {50 3 0}\n");
  write_game({"d4"}, 1);
  copy_cut(pgn_tags.white, sizeof pgn_tags.white, "Player");
  EXPECT_EQ(import(directory + "/learned.txt"),
            ".ERROR.  Ke7 is not a legal move in the book learning file (entry 2 skipped)\n"
            "\nadded 1 learned book lines to book.bin\n");
  // The 120 comes from the file and is not scaled by its depth 15. e4 and e5 offered a choice,
  // giving 0.6 and 1.2; Nf3 was the only move there and keeps 1.2.
  EXPECT_FLOAT_EQ(learned({"e4"}), 0.6f);
  EXPECT_FLOAT_EQ(learned({"e4", "e5"}), 1.2f);
  EXPECT_FLOAT_EQ(learned({"e4", "e5", "Nf3"}), 1.2f);
  EXPECT_FLOAT_EQ(learned({"d4"}), 0.0f);
  // The entry is logged again with the names, value, depth and difference of the imported line,
  // but with the date of the import.
  EXPECT_EQ(file("book.lrn"),
            "[White \"Someone\"]\n[Black \"Other\"]\n[Date \"" + today() + "\"]\n e4 e5 Nf3 {120 15 -200}\n");
  // The rating difference of the imported entry stays in the options after the command ends.
  EXPECT_EQ(options.engine_rating - options.opponent_rating, -200);
  // The game's own file, record and names are back.
  char word[16];
  ASSERT_TRUE(read_game_slot(0, word, sizeof word));
  EXPECT_STREQ(word, "d4");
  EXPECT_EQ(game_record_end(), 1);
  EXPECT_STREQ(pgn_tags.white, "Player");
  EXPECT_EQ(options.display & DISPLAY_GENERAL, 0u);  // general messages stay off

  // The log learning appends to is refused, a copy of it is not; "clear" starts afresh.
  const std::string refused =
      "ERROR  you must not import either book.lrn or position.lrn\n"
      "       if you really want to do this, first rename them to\n"
      "       another filename and import those files.\n";
  EXPECT_EQ(import(directory + "/book.lrn"), refused);
  EXPECT_EQ(import(directory + "/position.lrn"), refused);
  // file() flushes the log before it is read, so the copy holds the complete entry.
  write_text_file(directory + "/copy.lrn", file("book.lrn"));
  EXPECT_EQ(import(directory + "/copy.lrn clear"), ".\nadded 1 learned book lines to book.bin\n");
  EXPECT_FLOAT_EQ(learned({"e4"}), 0.6f);  // cleared first, so not averaged with the old 0.6
  // One entry, not two: "clear" has emptied the log as well as the learned values.
  EXPECT_EQ(file("book.lrn"),
            "[White \"Someone\"]\n[Black \"Other\"]\n[Date \"" + today() + "\"]\n e4 e5 Nf3 {120 15 -200}\n");

  EXPECT_EQ(import(directory + "/missing.txt"), "unable to open " + directory + "/missing.txt for input\n");
  EXPECT_EQ(import(""), "usage:  import <filename> [clear]\n");
}

TEST_F(Learning, ImportOfPositionLessons) {
  // Ranks without pieces may be left empty in these set-up lines. The second lesson uses another
  // command word, which brings a message although the lesson is still stored.
  write_text_file(directory + "/lessons.txt",
                  "position\n"
                  "[White \"Imported\"]\n[Black \"B\"]\n[Date \"2020.01.01\"]\n"
                  "setboard rnbqkbnr/ppp1pppp///3pP//PPPP1PPP/RNBQKBNR/ b KQkq e3\n{-75 0 600}\n"
                  "[White \"Imported\"]\n[Black \"B\"]\n[Date \"2020.01.01\"]\n"
                  "loadboard 8/8/3k4/8/8/3K4/3P4/8 w\n{20 13587 300}\n");
  std::string printed = import(directory + "/lessons.txt");
  EXPECT_EQ(printed, "ERROR.  missing setboard command in file.\n");
  // The totals go to the transcript and not to the printed output, which is why `printed` holds
  // the message alone.
  EXPECT_NE(file("log.001").find("added 2 new positions to position.bin\n      2 total positions in position.bin\n"),
            std::string::npos);

  // The ring holds what storing those lessons here would have written.
  std::string ring = file("position.bin");
  // The 8-byte header and two lessons of 16 bytes each.
  ASSERT_EQ(ring.size(), 8u + 32u);
  struct Expected {
    const char* fen;
    int value;
    PackedMove move;
    int draft;
  };
  const Expected expected[] = {{"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", -75, 0, 600},
                               {"8/8/3k4/8/8/3K4/3P4/8 w - - 0 1", 20, 13587, 300}};
  for (int i = 0; i < 2; i++) {
    // Sets up the position in the shared context, from which the lesson's key is then composed.
    // This has to come before compose_position_lesson.
    const int wtm = set_up_fen(expected[i].fen);
    PositionLesson lesson = compose_position_lesson(context, wtm, expected[i].value, expected[i].move,
                                                    expected[i].draft);
    std::string bytes(16, '\0');
    // A lesson is stored low byte first: w0 in bytes 0 to 3, w1 in 4 to 7, the key in 8 to 15.
    // Building the bytes by shifts makes the check independent of the machine's byte order.
    for (int b = 0; b < 4; b++) {
      bytes[size_t(b)] = char(lesson.w0 >> (8 * b));
      bytes[size_t(4 + b)] = char(lesson.w1 >> (8 * b));
    }
    for (int b = 0; b < 8; b++) bytes[size_t(8 + b)] = char(lesson.key >> (8 * b));
    EXPECT_EQ(ring.substr(8 + 16 * size_t(i), 16), bytes) << i;
  }
  // The log is written afresh rather than copied: the second lesson becomes a setboard line, its
  // empty ranks lose their digits, and both dates are today's.
  EXPECT_EQ(file("position.lrn"), "position\n[White \"Imported\"]\n[Black \"B\"]\n[Date \"" + today() +
                                      "\"]\n"
                                      "setboard rnbqkbnr/ppp1pppp///3pP//PPPP1PPP/RNBQKBNR/ b KQkq e3\n{-75 0 600}\n"
                                      "[White \"Imported\"]\n[Black \"B\"]\n[Date \"" +
                                      today() +
                                      "\"]\n"
                                      "setboard //3k///3K/3P// w \n{20 13587 300}\n");
  EXPECT_STREQ(pgn_tags.white, "unknown");

  // "clear" empties both files before the lessons go in.
  import(directory + "/lessons.txt clear");
  // Without the clearing, the second import would leave four lessons, 8 + 64 bytes.
  EXPECT_EQ(file("position.bin").size(), 8u + 32u);
  const std::string log = file("position.lrn");
  EXPECT_EQ(log.substr(0, 9), "position\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), '{'), 2);
}

TEST_F(Learning, ImportOfCapScoresFromEpd) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  write_text_file(directory + "/scores.epd",
                  start + " ce 35; pv e4 e5; acd 12;\n" +
                      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - acd 10; ce -20; pm c5;\n" + start +
                      " ce 10; pm ; acd 3;\n" + start + " ce 10; pm d4;\n" + start + " pm d4; acd 3;\n" + start +
                      " ce 5; acd 3;\n" + start + " ce 5; pv e4\n" + start + " ce 5; pm Ke2; acd 3;\n");
  std::string printed = import(directory + "/scores.epd");
  // The bad-move message is followed by more output, so only the text before that is compared.
  EXPECT_EQ(printed.substr(0, printed.find("       +")),
            "\nERROR  CAP input line with no acd field\nline number 4\n"
            "\nERROR  CAP input line with no ce field\nline number 5\n"
            "\nERROR  CAP input line with neither pm nor pv field\nline number 6\n"
            "\nERROR  CAP input line with partial pv field\nline number 7\n"
            "\nERROR  bad move in CAP input file\nline number 8  pm=/Ke2/  wtm=1\n\n");
  EXPECT_EQ(cap({"e4"}), 35);
  EXPECT_EQ(cap({"e4", "c5"}), -20);
  // d4 is named only in faulty lines, so it keeps the value that stands for no score.
  EXPECT_EQ(cap({"d4"}), -65536);
  // All eight lines count as processed, the faulty ones included, but only two changed a record.
  EXPECT_NE(file("log.001").find("updated   2 book CAP scores.\nprocessed 8 book CAP scores.\n"), std::string::npos);

  // The line lacks acd and sets nothing, so the missing scores below can only come from "clear".
  write_text_file(directory + "/none.epd", start + " ce 1; pm d4;\n");
  import(directory + "/none.epd clear");
  EXPECT_EQ(cap({"e4"}), -65536);
  EXPECT_EQ(cap({"e4", "c5"}), -65536);
}

TEST_F(Learning, ImportRefusesNumbersNoSearchCouldGiveAndMatchesTagNames) {
  // Ke3 (13587) is legal in the lesson's position; 4321 is no move of it.
  const std::string tags = "[White \"Blackburne\"]\n[Black \"Whitehead\"]\n[Date \"d\"]\n";
  const std::string board = "setboard 8/8/3k4/8/8/3K4/3P4/8 w\n";
  std::string lessons = "position\n";
  // The limits are tried from both sides: 32766 is taken while 32767 and -32767 are refused. The
  // sixth lesson is wrong in its value and its depth, yet only the value is reported, so each
  // lesson gives at most one message.
  for (const char* numbers : {"{99999999 0 3000}", "{-40000 0 3000}", "{2147483647 0 240}", "{20 0 99999}",
                              "{20 4321 300}", "{-2147483648 2097151 2147483647}", "{20 13587 300}",
                              "{32767 13587 300}", "{-32767 13587 300}", "{32766 13587 300}"})
    lessons += tags + board + numbers + "\n";
  write_text_file(directory + "/lessons.txt", lessons);
  EXPECT_EQ(import(directory + "/lessons.txt"),
            "ERROR.  lesson in line 6 skipped: its value is outside -32766 to 32766.\n"
            "ERROR.  lesson in line 11 skipped: its value is outside -32766 to 32766.\n"
            "ERROR.  lesson in line 16 skipped: its value is outside -32766 to 32766.\n"
            "ERROR.  lesson in line 21 skipped: its depth is outside 0 to 3600.\n"
            "ERROR.  lesson in line 26 skipped: its move is not legal in its position.\n"
            "ERROR.  lesson in line 31 skipped: its value is outside -32766 to 32766.\n"
            "ERROR.  lesson in line 41 skipped: its value is outside -32766 to 32766.\n"
            "ERROR.  lesson in line 46 skipped: its value is outside -32766 to 32766.\n");
  EXPECT_EQ(file("position.bin").size(), 8u + 32u);
  // The names come from the tags named White and Black, whatever the names hold.
  EXPECT_EQ(file("position.lrn"), "position\n[White \"Blackburne\"]\n[Black \"Whitehead\"]\n[Date \"" + today() +
                                      "\"]\nsetboard //3k///3K/3P// w \n{20 13587 300}\n"
                                      "[White \"Blackburne\"]\n[Black \"Whitehead\"]\n[Date \"" +
                                      today() + "\"]\nsetboard //3k///3K/3P// w \n{32766 13587 300}\n");

  // A book-learning value beyond any search's is refused, naming its line; a huge depth too.
  const std::string learned_tags = "[White \"a\"]\n[Black \"b\"]\n[Date \"d\"]\n";
  write_text_file(directory + "/learned.txt",
                  learned_tags + " e4 e5 {100 99999999999 0}\n" + learned_tags + " e4 e5\n Nf3 {2147483647 10 0}\n");
  EXPECT_EQ(import(directory + "/learned.txt"),
            ".ERROR.  malformed value part in the book learning file (entry 1 skipped)\n"
            "ERROR.  value 2147483647 in line 9 is outside -32766 to 32766 in the book learning file "
            "(entry 2 skipped)\n"
            "\nadded 0 learned book lines to book.bin\n");
  EXPECT_FLOAT_EQ(learned({"e4"}), 0.0f);

  // So is a CAP score; the record keeps having none.
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  // The first number fits an int, the second does not, and the third is one above the limit. All
  // three give the same message.
  write_text_file(directory + "/scores.epd", start + " acd 10; ce -2147483648; pm e4;\n" + start +
                                                 " acd 10; ce 99999999999; pm e4;\n" + start +
                                                 " acd 1; ce 32767; pm e4;\n");
  EXPECT_EQ(import(directory + "/scores.epd"),
            "\nERROR  CAP input line with ce outside -32766 to 32766\nline number 1\n"
            "\nERROR  CAP input line with ce outside -32766 to 32766\nline number 2\n"
            "\nERROR  CAP input line with ce outside -32766 to 32766\nline number 3\n");
  EXPECT_EQ(cap({"e4"}), -65536);
}

TEST_F(Learning, DamagedImportFilesAreReportedAndNothingIsLost) {
  // An empty `printed` means that the output is not compared for that case, not that nothing may
  // be printed.
  struct Case {
    std::string text, printed;
  };
  const std::string tags = "[White \"a\"]\n[Black \"b\"]\n[Date \"d\"]\n";
  // The third case ends with an entry that has no value part, and the fourth stops at "exit" among
  // the moves. Neither adds a line, and neither gives a message for it.
  const Case cases[] = {
      {"position\n[White \"x\"]\n", ""},
      {"position\n" + tags + "setboard 9/x w\n{1 2 3}\n", ""},
      {tags + " e4 e5 {12 x}\n" + tags + " e4 e5",
       ".ERROR.  malformed value part in the book learning file (entry 1 skipped)\n"
       "\nadded 0 learned book lines to book.bin\n"},
      {tags + " e4 exit", ".\nadded 0 learned book lines to book.bin\n"},
      {std::string("\x01\x02 ce 7; pm e4; acd 1;\n\xff\n"), ""},
  };
  // A game in progress, which each failed import must leave as it was, because importing uses the
  // same game file.
  write_game({"d4"}, 1);
  for (const Case& c : cases) {
    write_text_file(directory + "/damaged.txt", c.text);
    std::string printed = import(directory + "/damaged.txt");
    if (!c.printed.empty()) {
      EXPECT_EQ(printed, c.printed) << c.text;
    }
    EXPECT_FLOAT_EQ(learned({"e4"}), 0.0f) << c.text;
    EXPECT_EQ(cap({"e4"}), -65536) << c.text;
    char word[16];
    ASSERT_TRUE(read_game_slot(0, word, sizeof word));
    EXPECT_STREQ(word, "d4");
  }
  // Checked once after all the cases: the ring is still the bare header, so neither of the damaged
  // position files stored a lesson.
  EXPECT_EQ(file("position.bin").size(), 8u);
}

}  // namespace
