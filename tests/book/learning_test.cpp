#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "book/book_files.h"
#include "book/learning.h"
#include "book/position_learning.h"
#include "book_test_helpers.h"
#include "control/game_record.h"
#include "control/learning_commands.h"
#include "core/game_file.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "test_support.h"

namespace {

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return v;
}

std::string today() {
  char date[32];
  format_today_date(date, sizeof date);
  return date;
}

// ---------------------------------------------------------------------------
// The arithmetic.

TEST(LearnArithmetic, LearnValueByDepthClassAndClamps) {
  struct Case {
    int value, depth, difference, expected;
  };
  const Case cases[] = {
      {300, 12, 250, 43},     // class 1: 12 x 0.012 x 300 = 43.2
      {-300, 12, 250, -540},  // 12 x 0.15 x -300
      {300, 25, 250, 68},     // depth 25 counts as 19: 19 x 0.012 x 300 = 68.4
      {900, 12, 250, 86},     // value 900 counts as 600
      {300, -3, 0, 0},        // a negative depth counts as 0
      {100, 10, -199, 25},    // -199 / 200 truncates toward zero: class 0 (0.025)
      {100, 10, -200, 50},    // class -1 (0.05)
      {-100, 10, 199, -100},  // class 0 lost (0.1)
      {100, 10, 5000, 0},     // class clamped to 5 (0.0)
      {-100, 10, -5000, -6},  // class clamped to -5 (0.00625): -6.25 truncated
  };
  for (const Case& c : cases)
    EXPECT_EQ(compute_learn_value(c.value, c.depth, c.difference, c.value < 0), c.expected)
        << c.value << " " << c.depth << " " << c.difference;
}

TEST(LearnArithmetic, BestAfterTheFirstWorstElseTheWorst) {
  struct Case {
    std::vector<int> scores, depths;
    int depth_argument, value, depth;
  };
  const Case cases[] = {
      // Rising: the best is last and comes after the worst.
      {{-20, -10, 0, 10, 20, 30, 40, 50, 60, 70}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 3, 70, 14},
      {{-20, -10, 0, 10, 20, 30, 40, 50, 60, 70}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 20, 70, 20},
      // Falling: the best never returns, so the worst stands.
      {{70, 60, 50, 40, 30, 20, 10, 0, -10, -20}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 11}, 0, -20, 11},
      // The largest value after the first -30 is 40, not 50.
      {{50, -30, 40, -10}, {8, 7, 9, 10}, 0, -30, 7},
      // The best equal to the first value and again after the worst; depths of both count.
      {{50, -30, 50}, {6, 7, 12}, 0, 50, 12},
      // The worst repeated: its deepest occurrence gives the depth.
      {{10, -30, 5, -30}, {1, 4, 1, 9}, 0, -30, 9},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.scores.size(); i++) {
      book_learn_scores[i] = c.scores[i];
      book_learn_depths[i] = c.depths[i];
    }
    int value = 0, depth = 0;
    select_learn_value(int(c.scores.size()), c.depth_argument, &value, &depth);
    EXPECT_EQ(value, c.value) << c.scores[0];
    EXPECT_EQ(depth, c.depth) << c.scores[0];
  }
}

TEST(LearnArithmetic, SharesGrowWithEachPlyThatOfferedAChoice) {
  struct Case {
    std::vector<int> counts;
    int value;
    std::vector<float> shares;
  };
  const Case cases[] = {
      // Plies 0, 2 and 5 offered a choice: a third, two thirds, then the whole value.
      {{2, 1, 3, 0, 1, 2, 0}, 300, {1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 3.0f, 3.0f}},
      // Plies 3 and 6: nothing before ply 3.
      {{1, 1, 0, 2, 1, 1, 2, 1}, -120, {0.0f, 0.0f, 0.0f, -0.6f, -0.6f, -0.6f, -1.2f, -1.2f}},
  };
  for (const Case& c : cases) {
    std::vector<float> shares(c.counts.size(), 9.0f);
    ASSERT_TRUE(spread_learn_value(c.value, c.counts.data(), int(c.counts.size()), shares.data()));
    for (size_t p = 0; p < shares.size(); p++) EXPECT_NEAR(shares[p], c.shares[p], 1e-5) << "ply " << p;
  }
  // No ply with a choice: nothing is shared (no division by zero).
  std::vector<int> none = {1, 0, 1, 1};
  std::vector<float> untouched(4, 9.0f);
  EXPECT_FALSE(spread_learn_value(300, none.data(), 4, untouched.data()));
  for (float share : untouched) EXPECT_EQ(share, 9.0f);
}

TEST(LearnArithmetic, StoredValuesAreAveragedUnlessNothingWasLearned) {
  struct Case {
    float stored, share, expected;
  };
  const Case cases[] = {
      {0.0f, 0.3f, 0.3f},  {0.5f, 0.3f, 0.4f}, {0.5f, 0.0f, 0.25f},
      {-1.0f, 1.0f, 0.0f}, {NAN, 0.7f, 0.7f},  {INFINITY, -0.2f, -0.2f},
  };
  for (const Case& c : cases) EXPECT_NEAR(merge_learned_value(c.stored, c.share), c.expected, 1e-6) << c.stored;
}

// ---------------------------------------------------------------------------
// Position lessons.

struct PositionLessons : ::testing::Test {
  std::string directory = make_temporary_directory();
  SearchContext* context = nullptr;
  void SetUp() override {
    context = prepare_search_for_tests();
    reset_settings_for_tests();
    game = GameState{};
    pgn_tags = PgnTags{};
    copy_cut(pgn_tags.white, sizeof pgn_tags.white, "Tester");
    open_lesson_files("");
  }
  void TearDown() override { close_lesson_files(); }
  // A ring whose header holds `header` (none: a fresh ring) and `slots` zero lessons.
  void open_lesson_files(const std::string& ring_bytes) {
    close_lesson_files();
    std::string bytes = ring_bytes.empty() ? std::string("\0\0\0\0\xff\xff\xff\xff", 8) : ring_bytes;
    write_text_file(directory + "/position.bin", bytes);
    write_text_file(directory + "/position.lrn", "position\n");
    book_files.position_lesson_stream = std::fopen((directory + "/position.bin").c_str(), "rb+");
    book_files.position_learning_log = std::fopen((directory + "/position.lrn").c_str(), "a");
  }
  void close_lesson_files() {
    for (FILE** f : {&book_files.position_lesson_stream, &book_files.position_learning_log})
      if (*f) {
        std::fclose(*f);
        *f = nullptr;
      }
  }
  std::string ring() {
    std::fflush(book_files.position_lesson_stream);
    return read_file(directory + "/position.bin");
  }
  std::string log() {
    std::fflush(book_files.position_learning_log);
    return read_file(directory + "/position.lrn");
  }
  // Clears the table and loads the lessons as the per-search set-up does.
  void load_into_cleared_table() {
    wipe_transposition_tables();
    game.target_time = 100;
    load_position_lessons();
  }
  int probe(int wtm, int depth, int* value, PackedMove* move) {
    int alpha = -99999, beta = 99999, threat = 0;
    int result = probe_transposition_table(context, 1, depth, wtm, &alpha, &beta, &threat);
    *value = alpha;
    *move = context->hash_move[1];
    return result;
  }
};

TEST_F(PositionLessons, StoredLessonComesBackFromTheTableForEitherSide) {
  struct Case {
    const char* fen;
    const char* logged;  // the set-up line of the log
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "setboard rnbqkbnr/pppppppp///4P//PPPP1PPP/RNBQKBNR/ b KQkq\n"},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3",
       "setboard rnbqkbnr/ppp1pppp///3pP//PPPP1PPP/RNBQKBNR/ b KQkq e3\n"},
      {"r3k2r/8/8/8/8/8/8/4K2R w Kq - 0 1", "setboard r3k2r///////4K2R/ w Kq\n"},
  };
  for (const Case& c : cases) {
    open_lesson_files("");
    const int wtm = set_up_fen(c.fen);
    game.side_to_move = wtm;
    // The search's best line: its first move and its iteration depth.
    PackedMove moves[MAX_POSITION_MOVES];
    PackedMove* end = produce_quiet_moves(context, 0, wtm, moves);
    ASSERT_GT(end - moves, 0);
    context->pv[0].path[1] = moves[0];
    context->pv[0].pathl = 1;
    context->pv[0].pathd = 10;
    options.learn = POSITION_LEARNING;
    std::string printed = capture_output([&] { store_position_lesson(context, wtm, 40, -60); });
    EXPECT_EQ(printed, "learning position, wtm=" + std::to_string(wtm) + "  value=-60\n");

    std::string bytes = ring();
    ASSERT_EQ(bytes.size(), 8u + 16u);
    EXPECT_EQ(le32(bytes, 0), 1u);
    EXPECT_EQ(le32(bytes, 4), 0u);
    const uint64_t key = uint64_t(le32(bytes, 16)) | uint64_t(le32(bytes, 20)) << 32;
    EXPECT_EQ(key, wtm ? context->position.hash_key : ~context->position.hash_key) << c.fen;
    EXPECT_EQ(log(), std::string("position\n[White \"Tester\"]\n[Black \"Pelkar 19.7 QV\"]\n") + "[Date \"" + today() +
                         "\"]\n" + c.logged + "{-60 " + std::to_string(moves[0]) + " 600}\n");

    load_into_cleared_table();
    int value = 0;
    PackedMove move = 0;
    EXPECT_EQ(probe(wtm, 600, &value, &move), PROBE_EXACT) << c.fen;
    EXPECT_EQ(value, -60);
    EXPECT_EQ(move, moves[0]);
    // Deeper than the lesson: its move, and no cutoff.
    EXPECT_EQ(probe(wtm, 601, &value, &move), PROBE_SKIP_NULL);
    EXPECT_EQ(move, moves[0]);
    // The other side to move in the same placement never meets it.
    EXPECT_EQ(probe(1 - wtm, 0, &value, &move), PROBE_MISS);
    EXPECT_EQ(move, 0u);
  }
}

TEST_F(PositionLessons, OnlyASharpDropNearTheBookIsLearnedAndLoaded) {
  struct Case {
    int previous, value, moves_since_book, learn;
    bool stored, loaded;
  };
  const Case cases[] = {
      {10, -23, 0, POSITION_LEARNING, true, true},  // a drop of 33
      {10, -22, 0, POSITION_LEARNING, false, false},
      {-200, -300, 0, POSITION_LEARNING, true, true},
      {-201, -900, 0, POSITION_LEARNING, false, false},
      {10, -23, 10, POSITION_LEARNING, true, false},  // stored, but no longer loaded at 10
      {10, -23, 11, POSITION_LEARNING, false, false},
      {10, -23, 0, BOOK_LEARNING | RESULT_LEARNING, false, false},
  };
  for (const Case& c : cases) {
    open_lesson_files("");
    const int wtm = set_up_fen("8/8/3k4/8/8/3K4/3P4/8 w - - 0 1");
    context->pv[0].pathl = 0;
    context->pv[0].pathd = 4;
    options.learn = c.learn;
    game.moves_since_book = c.moves_since_book;
    capture_output([&] { store_position_lesson(context, wtm, c.previous, c.value); });
    EXPECT_EQ(le32(ring(), 0), c.stored ? 1u : 0u) << c.previous << " " << c.value << " " << c.moves_since_book;
    options.learn = POSITION_LEARNING;
    load_into_cleared_table();
    int value = 0;
    PackedMove move = 0;
    EXPECT_EQ(probe(wtm, 0, &value, &move) == PROBE_EXACT, c.loaded) << c.previous << " " << c.value;
  }
}

TEST_F(PositionLessons, TheRingWrapsAndADamagedHeaderStaysInsideTheFile) {
  // A full ring: the next lesson goes to slot 0 and the count stays.
  std::string full(8 + 16 * 65536, '\0');
  full.replace(0, 8, std::string("\0\0\1\0\xff\xff\0\0", 8));  // 65536, 65535
  open_lesson_files(full);
  const int wtm = set_up_fen("8/8/3k4/8/8/3K4/3P4/8 w - - 0 1");
  capture_output([&] { run_command_handler(command_store, "store 1.5"); });
  std::string bytes = ring();
  ASSERT_EQ(bytes.size(), full.size());
  EXPECT_EQ(le32(bytes, 0), 65536u);
  EXPECT_EQ(le32(bytes, 4), 0u);
  EXPECT_EQ(uint64_t(le32(bytes, 16)) | uint64_t(le32(bytes, 20)) << 32, context->position.hash_key);

  // A header that claims far more than the file holds is kept within it.
  open_lesson_files(std::string("\x00\xca\x9a\x3b\x40\x4b\x4c\x00", 8) + std::string(32, '\0'));
  capture_output([&] { run_command_handler(command_store, "store -2"); });
  // Count 2 and last slot 1 as the file holds them; the lesson follows in slot 2.
  bytes = ring();
  EXPECT_EQ(bytes.size(), 8u + 48u);
  EXPECT_EQ(le32(bytes, 0), 3u);
  EXPECT_EQ(le32(bytes, 4), 2u);
  EXPECT_EQ(uint64_t(le32(bytes, 48)) | uint64_t(le32(bytes, 52)) << 32,
            uint64_t(wtm ? context->position.hash_key : 0));
}

TEST_F(PositionLessons, StoreCommandMakesALessonWithoutAMoveAtDepth55) {
  const int wtm = set_up_fen("8/8/3k4/8/8/3K4/3P4/8 w - - 0 1");
  game.side_to_move = wtm;
  options.learn = 0;
  context->pv[0].pathd = 7;
  context->pv[0].path[1] = 12345;
  game.moves_since_book = 30;
  std::string printed = run_command_handler(command_store, "store 1.5");
  EXPECT_EQ(printed, "learning position, wtm=1  value=150\n");
  EXPECT_NE(options.learn & POSITION_LEARNING, 0);  // left on for the game
  EXPECT_EQ(context->pv[0].pathd, 7);
  EXPECT_EQ(context->pv[0].path[1], 12345u);
  EXPECT_EQ(game.moves_since_book, 30);
  game.moves_since_book = 0;
  load_into_cleared_table();
  int value = 0;
  PackedMove move = 1;
  EXPECT_EQ(probe(wtm, 3300, &value, &move), PROBE_EXACT);
  EXPECT_EQ(value, 150);
  EXPECT_EQ(move, 0u);
  EXPECT_EQ(probe(wtm, 3301, &value, &move), PROBE_SKIP_NULL);

  // Pawns are read to the nearest centipawn: 0.29 is 29, not the 28 that truncating 28.999... gives.
  for (const char* amount : {"0.29", "-0.29"}) {
    open_lesson_files("");
    capture_output([&] { run_command_handler(command_store, (std::string("store ") + amount).c_str()); });
    const std::string logged = log();
    EXPECT_EQ(logged.substr(logged.rfind('{')), std::string("{") + (amount[0] == '-' ? "-29" : "29") + " 0 3300}\n");
  }

  EXPECT_EQ(run_command_handler(command_store, "store"), "usage:  store <value>\n");
  EXPECT_EQ(run_command_handler(command_store, "store 32.5"), "ERROR.  -32 <= score <= 32 is an acceptable value\n");
  EXPECT_EQ(run_command_handler(command_store, "store -40"), "ERROR.  -32 <= score <= 32 is an acceptable value\n");
  EXPECT_EQ(le32(ring(), 0), 1u);
}

TEST_F(PositionLessons, DamagedLessonsAreSkippedAndToldOnce) {
  // Fifteen K+P v K lessons whose value, draft and bound words were edited:
  // values beyond mate, "mated now", bounds other than exact, ages and threat
  // flags no lesson has. Only lessons 9 and 11 (3000, exact, no move) are sound.
  const std::string damaged = read_test_data("lessons/damaged_position.bin");
  options.learn = POSITION_LEARNING;
  EXPECT_EQ(capture_output([&] { load_into_cleared_table(); }), "");  // an empty ring
  open_lesson_files(damaged);
  EXPECT_EQ(capture_output([&] { load_into_cleared_table(); }),
            "ERROR.  13 damaged lessons in position.bin skipped.\n");
  const int count = int(le32(damaged, 0));
  ASSERT_EQ(count, 15);
  for (int i = 0; i < count; i++) {
    const size_t at = 8 + 16 * size_t(i);
    const uint32_t w0 = le32(damaged, at), w1 = le32(damaged, at + 4);
    const uint64_t key = uint64_t(le32(damaged, at + 8)) | uint64_t(le32(damaged, at + 12)) << 32;
    const TranspositionEntry& entry = bucket_for_key(key)->entry[0];
    const bool loaded = entry.word[0] == w0 && entry.word[1] == w1 && entry.word[2] == (uint32_t(key) ^ w0);
    EXPECT_EQ(loaded, i == 9 || i == 11) << i;
  }
  // Told once, not before every search.
  EXPECT_EQ(capture_output([&] { load_into_cleared_table(); }), "");

  // A move word no position can hold (from and to the same square) is damage too.
  const int wtm = set_up_fen("8/8/3k4/8/8/3K4/3P4/8 w - - 0 1");
  const PositionLesson lesson = compose_position_lesson(context, wtm, 20, make_move(19, 19, PIECE_KING), 300);
  std::string ring_bytes("\1\0\0\0\0\0\0\0", 8);
  for (uint32_t word : {lesson.w0, lesson.w1, uint32_t(lesson.key), uint32_t(lesson.key >> 32)})
    for (int b = 0; b < 4; b++) ring_bytes += char(word >> (8 * b));
  open_lesson_files(ring_bytes);
  EXPECT_EQ(capture_output([&] { load_into_cleared_table(); }), "ERROR.  1 damaged lessons in position.bin skipped.\n");
  int value = 0;
  PackedMove move = 0;
  EXPECT_EQ(probe(wtm, 0, &value, &move), PROBE_MISS);
}

TEST_F(PositionLessons, ALessonGoesToBothFilesOrToNeither) {
  const int wtm = set_up_fen("8/8/3k4/8/8/3K4/3P4/8 w - - 0 1");
  game.side_to_move = wtm;
  const std::string fresh_log = "position\n";
  // A ring cut short of its header holds nothing and takes the lesson with a new header.
  open_lesson_files(std::string("\1\0\0", 3));
  EXPECT_EQ(run_command_handler(command_store, "store 1.5"), "learning position, wtm=1  value=150\n");
  std::string bytes = ring();
  ASSERT_EQ(bytes.size(), 8u + 16u);
  EXPECT_EQ(le32(bytes, 0), 1u);
  EXPECT_EQ(le32(bytes, 4), 0u);
  EXPECT_NE(log().find("{150 0 3300}\n"), std::string::npos);

  // A ring that refuses the write: the log entry is taken back.
  close_lesson_files();
  write_text_file(directory + "/position.bin", std::string("\0\0\0\0\xff\xff\xff\xff", 8));
  write_text_file(directory + "/position.lrn", fresh_log);
  book_files.position_lesson_stream = std::fopen((directory + "/position.bin").c_str(), "rb");
  book_files.position_learning_log = std::fopen((directory + "/position.lrn").c_str(), "a");
  EXPECT_EQ(run_command_handler(command_store, "store 1.5"),
            "learning position, wtm=1  value=150\n"
            "ERROR.  unable to write position learning file position.bin; the lesson is not stored.\n");
  EXPECT_EQ(log(), fresh_log);
  EXPECT_EQ(ring(), std::string("\0\0\0\0\xff\xff\xff\xff", 8));

  // A log that refuses the entry (a full device): the ring is not touched.
  close_lesson_files();
  open_lesson_files("");
  std::fclose(book_files.position_learning_log);
  book_files.position_learning_log = std::fopen("/dev/full", "a");
  ASSERT_NE(book_files.position_learning_log, nullptr);
  EXPECT_EQ(run_command_handler(command_store, "store 1.5"),
            "learning position, wtm=1  value=150\n"
            "ERROR.  unable to write position learning file position.lrn; the lesson is not stored.\n");
  EXPECT_EQ(ring(), std::string("\0\0\0\0\xff\xff\xff\xff", 8));

  // No log open at all: said, and nothing written.
  std::fclose(book_files.position_learning_log);
  book_files.position_learning_log = nullptr;
  EXPECT_EQ(run_command_handler(command_store, "store 1.5"),
            "ERROR.  position learning file position.lrn is not open; the lesson is not stored.\n");
  EXPECT_EQ(ring(), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
}

TEST(LearnCommand, SetsTheFlagsAndReportsEachKind) {
  prepare_engine_for_tests();
  reset_settings_for_tests();
  EXPECT_EQ(run_command_handler(command_learn, "learn"),
            "book learning enabled\nresult learning enabled\nposition learning enabled\n");
  EXPECT_EQ(run_command_handler(command_learn, "learn 5"),
            "book learning enabled\nresult learning enabled\nposition learning disabled\n");
  EXPECT_EQ(options.learn, 5);
  EXPECT_EQ(run_command_handler(command_learn, "learn 2 extra"),
            "book learning enabled\nresult learning enabled\nposition learning disabled\n");
  EXPECT_EQ(run_command_handler(command_learn, "learn 0"),
            "book learning disabled\nresult learning disabled\nposition learning disabled\n");
  // An overflowing or negative word would switch every kind on: refused, the flags kept.
  EXPECT_EQ(run_command_handler(command_learn, "learn 99999999999"), "ERROR.  learn must be a number from 0 to 7.\n");
  EXPECT_EQ(run_command_handler(command_learn, "learn -1"), "ERROR.  learn must be a number from 0 to 7.\n");
  EXPECT_EQ(options.learn, 0);
  reset_settings_for_tests();
}

}  // namespace
