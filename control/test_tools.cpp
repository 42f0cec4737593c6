/*
 * Benchmarks the search, counts and times move generation, shows evaluation scores, and holds the
 * helpers that the test suites share. The work is done in the main context, where ply 0 holds the
 * root state and is copied to ply 1 before a search, count or score that starts there. perft,
 * perf, evtest and score return COMMAND_BUSY while a search runs, since they would change that
 * context under it. The benchmark and the evaluation test raise batch_run while they work, and the
 * benchmark also saves the options it changes and ends by starting a new game.
 */
#include "control/test_tools.h"

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/numbers.h"
#include "board/output.h"
#include "board/perft.h"
#include "board/position.h"
#include "book/book_files.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/input.h"
#include "control/startup.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/king_safety.h"
#include "evaluation/pawns.h"
#include "evaluation/search_globals.h"
#include "platform/clock.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search/root.h"
#include "search/search_output.h"

namespace {

// One entry is set up like typed FEN fields and searched with `depth` in options.sd. Changing an
// entry changes the node total, so totals from before and after can no longer be compared.
struct BenchmarkPosition {
  const char* board;
  const char* side;
  const char* castling;  // nullptr: no castling field
  int depth;
};

constexpr BenchmarkPosition BENCHMARK_POSITIONS[] = {
    {"3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5", "w", nullptr, 11},
    {"rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R", "w", "KQkq", 11},
    {"4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8", "w", nullptr, 14},
    {"r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1", "b", nullptr, 11},
    {"2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1", "b", nullptr, 12},
    {"r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1", "b", "kq", 11},
};

constexpr int GENERATION_ROUNDS = 1000000;

// A timing starts on a fresh tick of the millisecond clock, so that a short
// run is not charged for the part of a tick that had passed before it.
// The elapsed time itself is read in microseconds: a run shorter than a tick
// still gets a rate.
struct Stopwatch {
  std::chrono::steady_clock::time_point start;
};

Stopwatch start_synchronised_stopwatch() {
  uint32_t first = wall_clock_milliseconds();
  while (wall_clock_milliseconds() == first) {
  }
  return {std::chrono::steady_clock::now()};
}

double elapsed_seconds(const Stopwatch& watch) {
  auto span = std::chrono::steady_clock::now() - watch.start;
  return std::chrono::duration_cast<std::chrono::microseconds>(span).count() / 1e6;
}

void print_generation_rate(const char* what, int64_t moves, double seconds) {
  std::printf("%s %" PRId64 " moves, time=%.2f seconds\n", what, moves, seconds);
  // 48000000 moves in 2 seconds print 24000000 per second. A time of zero would make the division
  // meaningless, so it gets a message instead.
  if (seconds > 0) std::printf("%s %" PRId64 " moves per second\n", what, int64_t(double(moves) / seconds));
  else std::printf("%s moves per second: too fast to measure\n", what);
  std::fflush(stdout);
}

}  // namespace

// Each search starts from the same state, so that its result does not lean on positions searched
// before: the tables are wiped, the last principal line is dropped, and both margins get the
// values start_new_game gives them. The returned time covers only the iterations, not this
// preparation.
int64_t search_test_position(SearchContext* main) {
  wipe_transposition_tables();
  game.last_principal_line.pathd = 0;
  search_globals.lazy_margin = 200;
  search_globals.max_positional_gap = 300;
  // Marks a search as running for as long as the iterations last. Left at 1 it would make
  // command_test refuse and `new` wait.
  interface_state.search_on_own_time = 1;
  main->ply_state[1] = main->ply_state[0];
  auto started = std::chrono::steady_clock::now();
  run_deepening_iterations(game.side_to_move, 1, 0);
  auto span = std::chrono::steady_clock::now() - started;
  interface_state.search_on_own_time = 0;
  return std::chrono::duration_cast<std::chrono::microseconds>(span).count();
}

void close_opening_books() {
  // A handle already cleared as another's alias is skipped.
  close_book_stream(book_files.main_book_stream);
  close_book_stream(book_files.small_book_file);
}

bool read_test_file_line(FILE* file, char* line, int size) {
  if (!std::fgets(line, size, file)) return false;
  char* feed = std::strchr(line, '\n');
  if (feed) {
    *feed = 0;
  } else {
    // Longer than the buffer: the rest of the line is dropped, never read as a line of its own.
    int c;
    // A last line without a line feed also comes here; the loop then meets the end of the file at
    // once and the line is used as it is.
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
  }
  // Lines ending in carriage return and line feed would otherwise keep the carriage return on
  // their last word; a blank is dropped when the line is split.
  char* carriage_return = std::strchr(line, '\r');
  if (carriage_return) *carriage_return = ' ';
  return true;
}

int command_bench(SearchContext*) {
  run_benchmark();
  return COMMAND_DONE;
}

void run_benchmark() {
  SearchContext* main = &main_context();
  int saved_st = options.st, saved_sd = options.sd;
  uint32_t saved_display = options.display;
  search_globals.batch_run = 1;
  options.st = 90000;
  options.display = DISPLAY_TIME;
  close_opening_books();

  write_output_masked(DISPLAY_ALWAYS, "Running benchmark. . .\n");
  uint64_t total_nodes = 0;
  uint64_t total_centiseconds = 0;
  auto started = std::chrono::steady_clock::now();
  for (const BenchmarkPosition& position : BENCHMARK_POSITIONS) {
    std::printf(".");
    std::fflush(stdout);
    // The first position has no castling field and makes 2 words, the second makes 3. The fields
    // go into word_vector, so the words of the command that started the benchmark are lost.
    int count = 0;
    copy_bounded(word_vector[count++], WORD_SIZE, position.board);
    copy_bounded(word_vector[count++], WORD_SIZE, position.side);
    if (position.castling) copy_bounded(word_vector[count++], WORD_SIZE, position.castling);
    word_count = count;
    reset_game_state(main, RESET_FOR_FEN, setup_position_from_fen(&main->ply_state[0], word_count, word_vector, 0));
    options.sd = position.depth;
    search_test_position(main);
    total_nodes += main->nodes;
    total_centiseconds += driver.search_end_time - driver.search_start_time;
  }
  std::printf("\n");
  std::fflush(stdout);

  // Whole seconds as the figures have always been given; a run under one
  // second falls back to the finer clocks instead of dividing by zero.
  uint64_t seconds = total_centiseconds / 100;
  double real_seconds = seconds ? double(seconds) : double(total_centiseconds) / 100.0;
  if (real_seconds <= 0) {
    auto span = std::chrono::steady_clock::now() - started;
    real_seconds = std::chrono::duration_cast<std::chrono::microseconds>(span).count() / 1e6;
  }
  write_output_masked(DISPLAY_ALWAYS, "Total nodes: %" PRIu64 "\n", total_nodes);
  if (seconds) write_output_masked(DISPLAY_ALWAYS, "Raw nodes per second: %" PRIu64 "\n", total_nodes / seconds);
  else if (real_seconds > 0)
    write_output_masked(DISPLAY_ALWAYS, "Raw nodes per second: %" PRIu64 "\n",
                        uint64_t(double(total_nodes) / real_seconds));
  else write_output_masked(DISPLAY_ALWAYS, "Raw nodes per second: too fast to measure\n");
  write_output_masked(DISPLAY_ALWAYS, "Total elapsed time: %" PRIu64 "\n", seconds);
  if (real_seconds > 0) write_output_masked(DISPLAY_ALWAYS, "SMP time-to-ply measurement: %f\n", 640.0 / real_seconds);
  else write_output_masked(DISPLAY_ALWAYS, "SMP time-to-ply measurement: too fast to measure\n");

  options.exitcnt = 99;
  return_input_to_standard_input();
  search_globals.batch_run = 0;
  options.display = saved_display;
  options.st = saved_st;
  options.sd = saved_sd;
  // The benchmark ends on the start position with the stored per-game options; the game that was
  // on the board is not brought back.
  start_new_game(0);
}

int command_perft(SearchContext*) {
  SearchContext* main = &main_context();
  if (search_is_running()) return COMMAND_BUSY;
  if (word_count < 2) {
    std::printf("usage:  perftest <depth>\n");
    return COMMAND_DONE;
  }
  long long depth_read;
  if (!parse_whole_number(word_vector[1], &depth_read)) {
    report_number_range("the perft depth", "1", "1000");
    return COMMAND_DONE;
  }
  // The value is brought into 0 to 1000 before it is narrowed to int, so a huge number cannot
  // wrap: 5000 becomes 1000, and -3 becomes 0 and gets the usage line.
  int depth = depth_read > 1000 ? 1000 : depth_read < 0 ? 0 : int(depth_read);
  if (depth <= 0) {
    write_output_masked(DISPLAY_GENERAL, "usage:  perft <maxply>\n");
    return COMMAND_DONE;
  }
  main->move_list_bounds[1] = main->move_storage;
  int limit = perft_depth_limit(main, 1);
  if (depth > limit) {
    write_output_masked(DISPLAY_ALWAYS, "perft depth %d is more than the move lists hold; counting to depth %d.\n",
                        depth, limit);
    depth = limit;
  }
  Stopwatch watch = start_synchronised_stopwatch();
  main->ply_state[1] = main->ply_state[0];
  // The count is a running total outside this function, so an earlier perft would be added if it
  // were not cleared.
  perft_leaf_count = 0;
  count_perft_leaves(main, 1, depth, game.side_to_move);
  std::printf("total moves=%" PRIu64 "  time=%.2f\n", perft_leaf_count, elapsed_seconds(watch));
  std::fflush(stdout);
  return COMMAND_DONE;
}

int command_perf(SearchContext*) {
  SearchContext* main = &main_context();
  if (search_is_running()) return COMMAND_BUSY;
  int side = game.side_to_move;
  PackedMove* list = main->move_storage;
  main->move_list_bounds[0] = list;

  Stopwatch watch = start_synchronised_stopwatch();
  PackedMove* end = list;
  for (int round = 0; round < GENERATION_ROUNDS; round++) {
    end = produce_capture_moves(main, 0, side, list);
    // Quiet moves are appended where the captures ended, so `end - list` is the number of one
    // round. With 20 moves in the position the million rounds count as 20000000.
    end = produce_quiet_moves(main, 0, side, end);
  }
  int64_t moves = int64_t(end - list) * GENERATION_ROUNDS;
  print_generation_rate("generated", moves, elapsed_seconds(watch));

  watch = start_synchronised_stopwatch();
  for (int round = 0; round < GENERATION_ROUNDS; round++) {
    end = produce_capture_moves(main, 0, side, list);
    end = produce_quiet_moves(main, 0, side, end);
    // Each move is taken back before the next is made, as they were all generated for the same
    // position. The rate printed from this loop includes the generation as well.
    for (PackedMove* m = list; m < end; m++) {
      apply_move(main, 0, *m, side);
      retract_move(main, 0, *m, side);
    }
  }
  moves = int64_t(end - list) * GENERATION_ROUNDS;
  print_generation_rate("generated/made/unmade", moves, elapsed_seconds(watch));
  return COMMAND_DONE;
}

int command_evtest(SearchContext*) {
  if (search_is_running()) return COMMAND_BUSY;
  // A third word is taken and ignored.
  return run_position_file_command("evtest", run_evaluation_test, false);
}

int run_position_file_command(const char* command, void (*run)(const char* file_name), bool reads_exit_count) {
  if (word_count < 2) {
    std::printf("usage:  %s <filename> [exitcnt]\n", command);
    return COMMAND_DONE;
  }
  long long exit_count;
  if (reads_exit_count && word_count > 2) {
    if (!read_number_in_range(word_vector[2], 0, INT32_MAX, "exitcnt", &exit_count)) return COMMAND_DONE;
    options.exitcnt = int(exit_count);
  }
  // The name needs its own copy because the run splits other lines into word_vector and would
  // overwrite it.
  char name[WORD_SIZE];
  copy_bounded(name, sizeof name, word_vector[1]);
  run(name);
  // The run has replaced the position, so a move predicted for the earlier one no longer applies.
  drop_prediction();
  return COMMAND_DONE;
}

void run_evaluation_test(const char* file_name) {
  SearchContext* main = &main_context();
  FILE* file = std::fopen(file_name, "r");
  if (!file) {
    std::printf("file %s does not exist.\n", file_name);
    return;
  }
  search_globals.batch_run = 1;
  char line[INPUT_LINE_SIZE];
  while (read_test_file_line(file, line, sizeof line)) {
    word_count = split_into_words(line, word_vector, " ;");
    if (word_count == 0) continue;
    if (!std::strcmp(word_vector[0], "end")) break;
    // A refused line is not scored: the position on the board is another one.
    SetUpResult set_up = setup_position_from_fen(&main->ply_state[0], word_count, word_vector, 0);
    reset_game_state(main, RESET_FOR_FEN, set_up);
    if (set_up == SETUP_REFUSED) continue;
    // Castling rights are not part of what this test looks at; the root state
    // the evaluation reads is this one, not what an earlier command left.
    main->ply_state[0].white_castling = main->ply_state[0].black_castling = 0;
    main->ply_state[1] = main->ply_state[0];
    search_globals.root_side = game.side_to_move;
    clear_tables_as_asked(prepare_root_search(main, game.side_to_move));
    main->pawn_entry_copy.key = 0;
    write_board_diagram(stdout, main->position);
    // The bounds are far wider than ordinary scores, so that they do not cut the evaluation short.
    int value = score_position(main, 0, game.side_to_move, -999999, 999999);
    write_output_masked(DISPLAY_ALWAYS, "score=%d\n", value);
  }
  std::fclose(file);
  return_input_to_standard_input();
  search_globals.batch_run = 0;
}

int command_score(SearchContext*) {
  SearchContext* main = &main_context();
  if (search_is_running()) return COMMAND_BUSY;
  // The engine is taken to play the side that has just moved.
  search_globals.root_side = game.side_to_move ^ 1;
  main->ply_state[1] = main->ply_state[0];
  clear_tables_as_asked(prepare_root_search(main, search_globals.root_side));
  // The evaluation sets its endgame word only when it gets as far as king
  // safety; a value left by an earlier evaluation must not pass for this one's.
  int& endgame_word = main->evaluation_scratch[ENDGAME_EVALUATION];
  // -1 serves as a mark: if it is still there after scoring, king safety was not reached. The word
  // is then set to 1, which makes the king term below 0, and the pawn terms stay 0 too.
  endgame_word = -1;
  int total = score_position(main, 1, WHITE, -99999, 99999);
  const bool evaluated_in_full = endgame_word != -1;
  if (!evaluated_in_full) endgame_word = 1;
  int material = score_material_imbalance(main);
  int development = 0;
  if (search_globals.in_opening)
    development = score_castling_prospects_white(main, 1) + score_castling_prospects_black(main, 1);
  int pawns = 0, passed = 0, races = 0;
  if (evaluated_in_full && main->position.white_pawns + main->position.black_pawns) {
    pawns = evaluate_pawn_structure_probed(main);
    passed = score_passed_pawns(main);
    races = score_pawn_races(main, game.side_to_move);
  }
  int king = main->evaluation_scratch[ENDGAME_EVALUATION] ? 0 : score_king_safety(main, 0);
  // What the named terms do not explain is shown as the pieces' share, so the rows add up to the
  // total. With a total of 35, material 100, development -10, pawns -20, king -15 and the rest 0,
  // it is -20.
  int pieces = total - material - development - pawns - passed - races - king;
  write_output_masked(DISPLAY_GENERAL, "note: scores are for the white side\n");
  const struct {
    const char* label;
    int value;
  } lines[] = {
      {"material evaluation.................%s\n", material}, {"development.........................%s\n", development},
      {"pawn evaluation.....................%s\n", pawns},    {"passed pawn evaluation..............%s\n", passed},
      {"passed pawn race evaluation.........%s\n", races},    {"king safety evaluation..............%s\n", king},
      {"interactive piece evaluation........%s\n", pieces},   {"total evaluation....................%s\n", total},
  };
  // Each label is itself the format string, so it must hold exactly one %s.
  for (const auto& line : lines) write_output_masked(DISPLAY_GENERAL, line.label, format_score_text(line.value, WHITE));
  return COMMAND_DONE;
}
