/*
 * Brings the engine from process entry to the main loop, resets it between games and shuts it
 * down. engine_main reads the command line twice, before and after start_up_engine: words holding
 * "path" must act before the book and game files are opened, while the others run on a board and
 * tables that exist. start_new_game shares per_game_settings between two modes, storing the
 * options when its flag is nonzero and restoring them after a reset when it is zero, so the
 * storing call has to come first. end_engine stops the searches before it learns from the game and
 * closes the streams.
 */
#include "control/startup.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "board/tables.h"
#include "book/book_choice.h"
#include "book/book_files.h"
#include "book/learning.h"
#include "book/pgn_reader.h"
#include "book/position_learning.h"
#include "control/commands.h"
#include "control/game_files.h"
#include "control/game_record.h"
#include "control/input.h"
#include "control/main_loop.h"
#include "control/protocol.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_kinds.h"
#include "platform/signals.h"
#include "search/hash_table.h"
#include "search/hooks.h"
#include "search/memory.h"
#include "search/root.h"
#include "search/threads.h"

namespace {

void refresh_display_board() { interface_state.display_board = main_context().position; }

void run_command_word(const char* word, const char* unknown_format) {
  std::snprintf(input_line, sizeof input_line, "%s", word);
  if (execute_command(&main_context()) == COMMAND_NOT_RECOGNISED) std::printf(unknown_format, word);
}

void read_environment() {
  struct {
    const char* variable;
    char* setting;
  } directories[] = {{"PELKAR_BOOK_PATH", options.bookpath},
                     {"PELKAR_LOG_PATH", options.logpath},
                     {"PELKAR_TB_PATH", options.tbpath},
                     {"PELKAR_RC_PATH", options.rc_directory}};
  for (auto& d : directories) {
    const char* value = std::getenv(d.variable);
    if (value && !copy_bounded(d.setting, PATH_TEXT_SIZE, value))
      std::printf("ERROR.  %s is too long (at most %d characters); it is ignored.\n", d.variable, PATH_TEXT_SIZE - 1);
  }
}

void run_start_up_file() {
  char name[4 * PATH_TEXT_SIZE];
  if (!build_file_name(name, sizeof name, options.rc_directory, "pelkar.rc")) return;
  // Read from start to end: /dev/null in its place is a file without lines.
  FILE* rc = open_found_file(name, "r", STREAM_FILES, "start-up");
  if (!rc) return;
  interface_state.command_input = rc;
  // A command in the file may switch the command input itself; the loop then ends, so that lines
  // from another stream are not taken for rc lines.
  while (interface_state.command_input == rc) {
    if (read_input_line(1, input_line) < 0) break;
    char line[INPUT_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", input_line);
    if (execute_command(&main_context()) == COMMAND_NOT_RECOGNISED)
      std::printf("ERROR \"%s\" is unknown rc-file option\n", line);
  }
  interface_state.command_input = stdin;
}

int banner_cpus() { return options.mt > 1 ? options.mt : 1; }

bool set_up_fen_tag(const char* fen) {
  std::snprintf(input_line, sizeof input_line, "setboard %s", fen);
  execute_command(&main_context());
  return !last_position_set_up().refused;
}

// The layers below reach input, the book and the interpreter only through these.
void install_hooks() {
  search_hooks = {input_pending, handle_input_while_searching, choose_book_move, load_position_lessons};
  pgn_reader_hooks = {read_input_line, set_up_fen_tag};
}

}  // namespace

int engine_main(int argc, char* argv[]) {
  // Before any file is opened: a closed standard descriptor would make the
  // first data file the console.
  if (!fill_closed_standard_descriptors()) std::_Exit(1);
  remember_main_thread();
  ignore_file_size_signal();
  stop_flags.quit_requested = 0;
  read_environment();
  // In the xboard protocol done=0 announces that more features will follow, which keeps the
  // interface waiting while start-up goes on. It is therefore sent before the tables are built and
  // the files opened.
  if (std::getenv("PELKAR_XBOARD") || (argc > 1 && !std::strcmp(argv[1], "xboard"))) {
    write_output_masked(DISPLAY_ALWAYS, "feature done=0\n");
    interface_state.features_done_sent = 0;
  }
  // The path words in the loop below go through the interpreter, so the context and the word
  // vector must exist already; start_up_engine sees the context and does not make a second one.
  create_main_context();
  interface_state.command_input = stdin;
  allocate_word_vector();

  int continue_flag = 0;
  // The first pass takes only `c`, a time control and path words. For instance `40 5` sets 40
  // moves in 5 minutes for the first and the secondary control, with no increment.
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (!std::strcmp(word, "c")) {
      continue_flag = 1;
    } else if (word[0] >= '0' && word[0] <= '9' && i + 1 < argc) {
      long long moves, minutes;
      // A pair out of range is reported and leaves the default control.
      if (!read_number_in_range(word, 0, MAX_CONTROL_MOVES, "the number of moves", &moves) ||
          !read_number_in_range(argv[++i], 0, MAX_MINUTES, "the minutes", &minutes))
        continue;
      game.control_moves = game.control_moves_secondary = int(moves);
      game.control_increment = 0;
      game.control_time = game.clock_engine = game.control_time_secondary = int(minutes) * CENTISECONDS_PER_MINUTE;
    } else if (std::strstr(word, "path")) {
      run_command_word(word, "ERROR \"%s\" is unknown command-line option\n");
      refresh_display_board();
    }
  }

  start_up_engine(START_UP_FOR_PLAY, continue_flag);

  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    // These tests mirror the first pass. A path word that slipped through would run a second time,
    // and a number would reach the interpreter as a command.
    if (!std::strcmp(word, "c") || (word[0] >= '0' && word[0] <= '9') || std::strstr(word, "path")) continue;
    run_command_word(word, "ERROR \"%s\" is unknown command-line option\n");
  }
  refresh_display_board();
  interface_state.game_has_moves = 0;

  // The rc file runs after the command line, so where both set the same option the rc file's value
  // stands. It also runs before start_new_game(1), which stores the outcome as the settings later
  // games return to.
  run_start_up_file();

  write_output_masked(DISPLAY_GENERAL, "\nPelkar v%s (%d cpus)\n\n", version_text, banner_cpus());
  if (interface_state.ics_mode) {
    std::printf("*whisper Hello from Pelkar v%s! (%d cpus)\n", version_text, banner_cpus());
    std::fflush(stdout);
  }
  start_new_game(1);
  run_main_loop();
  return 0;
}

void start_up_engine(StartUpKind kind, int continue_flag) {
  // The engine makes these before its command-line words run.
  if (!context_pool[0]) {
    create_main_context();
    allocate_word_vector();
  }
  install_hooks();
  if (kind == START_UP_FOR_PLAY) allocate_thread_blocks(0);
  reset_spin_locks();
  build_start_up_tables();

  SearchContext& main = main_context();
  reset_game_state(&main, RESET_FOR_START, set_start_position(&main.ply_state[0]));
  main.move_list_bounds[1] = main.move_list_bounds[2] = main.move_storage;
  // Tests stop here, with no book or game file opened and no hash table allocated by this
  // function. start_new_game therefore checks for a transposition table before it resets entries.
  if (kind == START_UP_FOR_TESTS) return;

  open_book_and_learning_files();
  open_game_files_at_start(continue_flag);

  allocate_transposition_table(START_TRANSPOSITION_LOG2, 1);
  allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
  wipe_transposition_tables();
}

// A nonzero flag only records the current options and returns; the board is left alone.
void start_new_game(int flag) {
  interface_state.new_game_pending = 0;
  if (flag) {
    per_game_settings = {options.book_width,
                         options.kibitz,
                         options.channel,
                         options.resign,
                         options.resign_after_moves,
                         options.offer_draw_after_moves,
                         options.draws_accepted,
                         options.learn};
    return;
  }
  // Book learning on the game that ends here, from White's side.
  if ((options.learn & BOOK_LEARNING) && game.moves_since_book) {
    // last_value is kept from the engine's side, so with the engine playing Black a value of 150
    // is learned as -150.
    int white_value = game.engine_side == BLACK ? -game.last_value : game.last_value;
    LearnBook(&main_context(), white_value, 0, LEARN_SEARCH_VALUE, LEARN_KIND_NOW);
  }
  if (interface_state.ics_mode) std::printf("*whisper Hello from Pelkar v%s !\n", version_text);
  if (interface_state.xboard_mode)
    std::printf("tellicsnoalias set 1 Pelkar v%s (%d cpus)\n", version_text, banner_cpus());
  std::fflush(stdout);

  // Learning above still needs the finished game's value and position, so clearing starts only
  // after it.
  forget_old_position();
  game.moves_since_book = 0;
  game.last_value = 0;
  start_fen_text[0] = 0;
  SearchContext& main = main_context();
  reset_game_state(&main, RESET_FOR_START, set_start_position(&main.ply_state[0]));

  game.hash_age = 0;
  // Without a transposition table neither table is touched.
  if (hash_tables.transposition_table) {
    reset_transposition_entries();
    clear_pawn_entries_keeping_files();
  }

  game.force = game.trojan_flag = 0;
  options.computer = 0;
  book_files.small_book_file = book_files.saved_starter_book_stream;
  game.draw_value_by_side[0] = game.draw_value_by_side[1] = 0;
  game.side_to_move = 1;
  game.game_move_number = 1;
  game.clock_engine = game.clock_opponent = game.control_time;
  game.moves_to_go = game.control_moves;

  // A finished game without moves keeps its files, so two `new` commands in a row do not open
  // fresh ones. The test must come before game_has_moves is cleared below.
  if (interface_state.game_has_moves) open_game_files_for_new_game();
  end_game_record_here();
  copy_cut(pgn_tags.result, sizeof pgn_tags.result, "*");

  search_globals.lazy_margin = 200;
  interface_state.game_has_moves = 0;
  options.book_width = per_game_settings.book_width;
  options.kibitz = per_game_settings.kibitz;
  options.channel = per_game_settings.channel;
  options.resign = per_game_settings.resign;
  options.resign_after_moves = per_game_settings.resign_after_moves;
  options.offer_draw_after_moves = per_game_settings.offer_draw_after_moves;
  options.draws_accepted = per_game_settings.draws_accepted;
  options.learn = per_game_settings.learn;
  game.resign_count = game.draw_count = 0;
  options.usage = 0;
  game.predicted_moves = 0;
  main.nodes = 0;
  main.statistics[STAT_FAIL_HIGH] = main.statistics[STAT_FAIL_HIGH_FIRST] = 0;
  search_globals.max_positional_gap = 300;
  game.commentary_line_text[0] = 0;
}

int command_new() {
  interface_state.new_game_pending = 1;
  // A running search still uses the state that a reset would overwrite, so the request then stays
  // pending. Otherwise start_new_game clears the pending mark itself.
  if (!interface_state.search_on_own_time && !interface_state.ponder_search_running) start_new_game(0);
  return COMMAND_RESTART_INPUT;
}

void end_engine() {
  stop_flags.stop_all_searches = 1;
  stop_flags.quit_requested = 1;
  stop_worker_threads();  // each leaves its wait or its search and is joined
  // Every line before `quit` has been taken: the pings among them are answered.
  answer_owed_pings();
  // The searches have stopped for good: what they held back is learned now.
  interface_state.search_on_own_time = interface_state.ponder_search_running = interface_state.analyzing = 0;
  run_deferred_learning();
  if (game.engine_side == BLACK) game.last_value = -game.last_value;
  if (game.moves_since_book) LearnBook(&main_context(), game.last_value, 0, LEARN_SEARCH_VALUE, LEARN_KIND_NOW);
  close_book_stream(book_files.main_book_stream);
  close_book_stream(book_files.small_book_file);
  close_book_stream(book_files.player_book_stream);  // also when a new game put the starter book back
  FILE** files[] = {&book_files.book_learning_log, &book_files.position_lesson_stream,
                    &book_files.position_learning_log, &interface_state.game_file, &interface_state.transcript_file};
  // Pointers to the handles are listed, not the handles, so that each one can be cleared after
  // closing. A null handle is passed over, because fclose must not be given one.
  for (FILE** file : files) {
    if (*file) std::fclose(*file);
    *file = nullptr;
  }
  // _Exit does not flush stdio buffers, so pending output has to be written out first.
  std::fflush(stdout);
  // Worker threads may still be spinning: leave without running static destructors.
  std::_Exit(0);
}
