/*
 * Runs the search with several threads and checks that it finds the same mates, counts nodes once,
 * gives back its split records, obeys stops and lets workers leave and return. The thread count
 * includes the main thread, so 4 means three workers. The fixture's search loads a position, wipes
 * the table, starts the workers, clears the split counters and runs to a fixed depth. Tests that
 * need another window or a real clock repeat these steps by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "control/commands.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search/memory.h"
#include "search/root.h"
#include "search/search.h"
#include "search/threads.h"
#include "search/time_check.h"
#include "search_fixture.h"
#include "test_support.h"

namespace {

// execute_command is given only the context, so the text is first copied to the global input_line.
void run_command(const char* line) {
  copy_bounded(input_line, sizeof input_line, line);
  execute_command(&main_context());
}

// Sets the thread count the way the `mt` command does and starts what it asks for.
void use_threads(int count) {
  options.mt = count;
  // 0 and 1 both mean the main thread alone. Surplus workers are marked before new ones are
  // started.
  mark_threads_beyond_count(count > 1 ? count : 1);
  start_worker_threads_up_to(count);
}

bool wait_for_running_threads(int expected) {
  // Threads start and end in their own time, so the count is polled; false means that it was not
  // reached within ten seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count_running_worker_threads() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int records_in_use() {
  int used = 0;
  // Starts at 1, since slot 0 is the main context. Slots that are not allocated are null and add
  // 0.
  for (int i = 1; i < CONTEXT_POOL_SIZE; i++) used += context_pool[i] && context_pool[i]->in_use.load();
  return used;
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_engine_for_tests();
    reset_settings_for_tests();
    options.display = 0;
    options.smpmin = 60;  // split everywhere, so that small searches use the machinery
    game = GameState{};
  }
  void TearDown() override {
    // The workers are told to leave, waited for and joined before the settings are reset, so the
    // next test starts without threads of this one.
    use_threads(1);
    wait_for_running_threads(0);
    mark_threads_beyond_count(1);  // joins the threads that left
    reset_settings_for_tests();
  }
  FixedDepthResult search(const char* fen, int threads, int depth) {
    int wtm = load_test_position(fen);
    prepare_transposition_table(14);
    use_threads(threads);
    thread_work[0].store(&main_context());
    // Cleared for each search, so that a test reads the splits and stops of its latest search
    // alone.
    driver.split_count = driver.stop_count = driver.most_split_records = 0;
    return search_to_fixed_depth(wtm, depth);
  }
  std::string move_text(PackedMove move) {
    return format_move_algebraic(&main_context(), move, 1, game.side_to_move).text;
  }
};

TEST_F(Threads, FourThreadsFindTheSameMatesAndBestMoves) {
  struct Case {
    const char* fen;
    int depth;
    int value;         // 0: only the move is compared
    const char* move;  // nullptr: any of several mates
  };
  const Case cases[] = {
      {"r1bq2r1/b4pk1/p1pp1p2/1p2pP2/1P2P1PB/3P4/1PPQ2P1/R3K2R w - - 0 1", 6, 32764, "Qh6+"},
      {"3r2k1/5ppp/8/8/8/8/5PPP/3RR1K1 w - - 0 1", 6, 32766, nullptr},
      {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 6, 32766, "Ra1#"},
      {"7k/8/5K2/8/8/8/8/1R6 w - - 0 1", 6, 32764, nullptr},
      {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", 7, 0, "Rxd5"},
      {"r1b1k2r/ppppqppp/2n5/4P3/2B1n3/5N2/PPP2PPP/RNBQ1RK1 w kq - 0 1", 7, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    FixedDepthResult one = search(c.fen, 1, c.depth);
    EXPECT_EQ(driver.split_count, 0);
    std::string one_move = move_text(one.move);
    FixedDepthResult four = search(c.fen, 4, c.depth);
    std::string four_move = move_text(four.move);
    EXPECT_NE(four.move, 0u);
    EXPECT_TRUE(confirm_move_is_legal(&main_context(), 1, game.side_to_move, four.move)) << four_move;
    // Only mate scores are compared with a number: with four threads the timing changes which
    // results are shared, so other scores may vary from run to run.
    if (c.value) {
      EXPECT_EQ(one.value, c.value);
      EXPECT_EQ(four.value, c.value);
    }
    if (c.move) {
      EXPECT_EQ(one_move, c.move);
      EXPECT_EQ(four_move, c.move);
    }
    EXPECT_EQ(records_in_use(), 0);
  }
}

// Every node is counted once: an iteration's nodes are the sum of its root moves' subtrees.
TEST_F(Threads, NodeCountsAddUpOverTheRootMoves) {
  const char* fen = "r2q1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2Q1RK1 w - - 0 10";
  // Leaves a filled table and root list; iteration 6 is then run by hand so that its nodes can be
  // measured alone.
  search(fen, 4, 5);
  SearchContext* main = &main_context();
  int wtm = game.side_to_move;
  uint64_t before = main->nodes;
  driver.iteration_depth = 6;
  driver.root_alpha = driver.root_best_value = -INFINITE_SCORE;
  driver.root_beta = INFINITE_SCORE;
  // Status and node count go back to 0, while the move and its place in the list stay.
  for (int i = 0; i < driver.root_move_count; i++) driver.root_list[i] = {0, driver.root_list[i].move, 0};
  driver.split_count = 0;
  search_root_position(main, -INFINITE_SCORE, INFINITE_SCORE, wtm, 60 * 6 + 30);
  uint64_t sum = 0;
  for (int i = 0; i < driver.root_move_count; i++) {
    EXPECT_TRUE(driver.root_list[i].status & ROOT_SEARCHED) << i;
    sum += driver.root_list[i].nodes;
  }
  EXPECT_GT(driver.split_count, 0);
  // Holds only if the workers' nodes reach the main context, each of them exactly once.
  EXPECT_EQ(main->nodes - before, sum);
  EXPECT_EQ(records_in_use(), 0);
}

// A mate found by one worker at a root split stops the others; the moves they
// had not finished are handed out again in the next pass.
TEST_F(Threads, AFailHighAtASplitPointStopsItsWorkers) {
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
  int wtm = load_test_position(fen);
  prepare_transposition_table(14);
  if (!pawn_table.entries) allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  use_threads(4);
  SearchContext* main = &main_context();
  thread_work[0].store(main);
  int count = fill_root_list(wtm);
  // A slow quiet move first, the mate second: the split hands the mate out at once.
  PackedMove winning = 0;
  // rfind at position 0 is a prefix test, so the move matches whatever check or mate sign follows.
  for (int i = 0; i < count; i++)
    if (move_text(driver.root_list[i].move).rfind("Qxf7", 0) == 0) winning = driver.root_list[i].move;
  ASSERT_NE(winning, 0u);
  for (int i = 0; i < count; i++)
    if (driver.root_list[i].move == winning) std::swap(driver.root_list[i], driver.root_list[1]);
  // The mate already stands at index 1, so a3 is elsewhere and this exchange leaves the mate in
  // place.
  if (move_text(driver.root_list[0].move) != "a3")
    for (int i = 0; i < count; i++)
      if (move_text(driver.root_list[i].move) == "a3") std::swap(driver.root_list[i], driver.root_list[0]);
  // The set-up of search_to_fixed_depth is repeated by hand, because that function searches with a
  // full window and this test needs beta at 300.
  main->move_list_bounds[1] = main->move_list_bounds[2] = main->move_storage;
  main->nodes = 0;
  main->nodes_until_check = driver.nodes_between_checks;
  stop_flags.stop_all_searches = 0;
  interface_state.analyzing = 1;
  driver.time_abort_count = 0;
  driver.progress_reprint_time = 1u << 30;
  driver.last_root_value = -INFINITE_SCORE;
  driver.stop_count = driver.split_count = 0;
  search_globals.root_side = wtm;
  prepare_root_search_with_clearing(main, wtm);
  driver.iteration_depth = 8;
  driver.root_alpha = driver.root_best_value = -INFINITE_SCORE;
  driver.root_beta = 300;
  int value = search_root_position(main, -INFINITE_SCORE, 300, wtm, 60 * 8 + 30);
  EXPECT_GE(value, 300);
  EXPECT_GE(driver.stop_count, 1);
  int stopped = 0;
  // Counted after the search has returned, so this relies on a released context keeping its stop
  // mark.
  for (int i = 1; i < CONTEXT_POOL_SIZE; i++) stopped += context_pool[i] && context_pool[i]->stop.load();
  EXPECT_GE(stopped, 1);
  EXPECT_LT(count_root_entries_with(ROOT_SEARCHED), count);
  EXPECT_EQ(records_in_use(), 0);
  EXPECT_EQ(driver.root_list[0].move, winning);
}

TEST_F(Threads, OneThreadOrNoneNeverSplitsAndAnEmptyGroupDoesNotHang) {
  const char* fen = "r2q1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2Q1RK1 w - - 0 10";
  FixedDepthResult reference = search(fen, 1, 6);
  for (int threads : {0, 1}) {
    search(fen, threads, 6);
    EXPECT_EQ(driver.split_count, 0) << threads;
  }
  EXPECT_TRUE(wait_for_running_threads(0));
  EXPECT_EQ(idle_threads.load(), 0);
  // With a group size of 0 the main thread has to do the work alone, reach the one-thread value
  // and not wait for helpers.
  options.smpgroup = 0;
  FixedDepthResult empty_group = search(fen, 4, 6);
  EXPECT_EQ(empty_group.value, reference.value);
  EXPECT_EQ(records_in_use(), 0);
}

TEST_F(Threads, LoweringTheCountEndsThreadsAndRaisingItBringsThemBack) {
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
  options.display = DISPLAY_GENERAL;
  testing::internal::CaptureStdout();
  run_command("mt 4");
  search(fen, 4, 5);
  ASSERT_TRUE(wait_for_running_threads(3));
  run_command("mt 2");
  ASSERT_TRUE(wait_for_running_threads(1));
  search(fen, 2, 5);
  run_command("mt 4");
  FixedDepthResult again = search(fen, 4, 5);
  ASSERT_TRUE(wait_for_running_threads(3));
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(again.move, 0u);
  for (const char* line : {"starting thread 1\n", "thread 2 exiting\n", "thread 3 exiting\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  size_t exit_at = text.find("thread 3 exiting\n");
  // Looks only behind the exit message, since thread 3 was also started once before it.
  EXPECT_NE(text.find("starting thread 3\n", exit_at), std::string::npos);
  // Thread 1 stays through mt 2, and its exit in TearDown comes after the capture has ended.
  EXPECT_EQ(text.find("thread 1 exiting"), std::string::npos);
}

// The threads that leave are gone, and reported, by the time `mt` is done: none
// of them writes while the main thread goes on (closing the transcript, say).
TEST_F(Threads, LoweringTheCountSeesTheLeavingThreadsOut) {
  options.display = DISPLAY_GENERAL;
  for (int round = 0; round < 20; round++) {
    use_threads(4);
    ASSERT_TRUE(wait_for_running_threads(3));
    testing::internal::CaptureStdout();
    run_command("mt 2");
    // Read straight after the command, without wait_for_running_threads: a thread still on its way
    // out would make the count 2 or 3.
    const int running = count_running_worker_threads();
    std::string text = testing::internal::GetCapturedStdout();
    ASSERT_EQ(running, 1) << round;
    for (const char* line : {"thread 2 exiting\n", "thread 3 exiting\n"})
      ASSERT_NE(text.find(line), std::string::npos) << round << ": " << line << text;
  }
}

// Only the main thread reads the clock, also while it waits at its own split points.
TEST_F(Threads, TheTimeLimitStopsASearchWithWorkers) {
  int wtm = load_test_position("r2q1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2Q1RK1 w - - 0 10");
  prepare_transposition_table(16);
  if (!pawn_table.entries) allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  interface_state.analyzing = 0;
  // 100 * 6000 hundredths of a second are 100 minutes for each side, so the two-second limit is
  // what ends the search.
  game.clock_engine = game.clock_opponent = 100 * 6000;
  // Two seconds reach past iteration 3 even on a fully loaded machine; a limit
  // that did not hold would let the search run on for far longer than the bound.
  options.st = 200;
  options.smpmin = 180;
  use_threads(4);
  auto start = std::chrono::steady_clock::now();
  run_deepening_iterations(wtm, 1, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
  EXPECT_GT(driver.iteration_depth, 3);
  EXPECT_TRUE(confirm_move_is_legal(&main_context(), 1, wtm, main_context().pv[0].path[1]));
  EXPECT_EQ(records_in_use(), 0);
}

// Many short searches with changing thread counts; run under ThreadSanitizer
// with PELKAR_THREAD_STRESS set to a larger count.
TEST_F(Threads, ManyShortSearchesWithChangingThreadCounts) {
  const char* fens[] = {
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1PN1PN2/PBQ1BPPP/2R2RK1 b - - 0 12",
      "r1bq2r1/b4pk1/p1pp1p2/1p2pP2/1P2P1PB/3P4/1PPQ2P1/R3K2R w - - 0 1",
  };
  const char* setting = std::getenv("PELKAR_THREAD_STRESS");
  // Without the variable 40 searches are run; text that is not a number gives 0, and the loop is
  // skipped.
  int searches = setting ? std::atoi(setting) : 40;
  int lowest = 2;
  for (int i = 0; i < searches; i++) {
    // The counts run 2, 7, 5, 3, 8, 6, 4 and then repeat, so workers are started or sent away
    // before each search.
    int threads = lowest + (i * 5) % 7;  // 2..8, going up and down
    // Position, thread count and depth cycle with lengths 4, 7 and 3, so a combination comes back
    // only after 84 searches.
    FixedDepthResult result = search(fens[i % 4], threads, 3 + i % 3);
    ASSERT_NE(result.move, 0u) << i;
    ASSERT_EQ(records_in_use(), 0) << i;
  }
}

}  // namespace
