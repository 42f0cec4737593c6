/*
 * Alternates a search of the game position with one line of input until "exit" or the end of
 * input. run_analyze_mode drives the loop: search_until_input returns, get_line supplies the line,
 * and that line is tried as "exit", then as "back", then as a command and last as a move. Whatever
 * the line did to the shared game state is what the next search starts from.
 */
#include "control/analyze.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/notation.h"
#include "board/numbers.h"
#include "board/output.h"
#include "board/position.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/input.h"
#include "core/state.h"
#include "evaluation/search_globals.h"
#include "search/iterate.h"

namespace {

const char* side_name(int side) { return side == WHITE ? "White" : "Black"; }

// The copy does not follow the main board by itself, so each step of the loop that may change the
// position calls this afterwards.
void refresh_display_copy() { interface_state.display_board = main_context().position; }

void search_until_input() {
  SearchContext* main = &main_context();
  interface_state.ponder_search_running = 1;
  game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
  // Cleared before each search, so that a nonzero reason afterwards tells get_line that this
  // search was stopped and its line is already waiting.
  interface_state.abort_reason = ABORT_NONE;
  main->ply_state[1] = main->ply_state[0];
  analysis_reads_redirected_input = true;
  run_deepening_iterations(game.side_to_move, 1, 0);
  analysis_reads_redirected_input = false;
  interface_state.ponder_search_running = 0;
  if (game.last_move_from_book) game.moves_since_book = 0;
}

void print_prompt() {
  if (interface_state.xboard_mode) return;
  std::printf("analyze.%s(%d): ", side_name(game.side_to_move), game.game_move_number);
  // The prompt has no newline, so without the flush it could stay in the buffer while input is
  // awaited.
  std::fflush(stdout);
}

// The next line into input_line and its words; false at the end of input.
bool get_line() {
  if (interface_state.abort_reason) {
    // The line that stopped the search is still in input_line.
    word_count = split_into_words(input_line, word_vector, " \t;");
    return true;
  }
  for (;;) {
    if (read_input_line(1, input_line) < 0) return false;
    word_count = split_into_words(input_line, word_vector, " \t;");
    write_output_masked(DISPLAY_GENERAL, "%s\n", input_line);
    if (word_count == 0 || !std::strstr(word_vector[0], "timeleft")) return true;
    print_prompt();
  }
}

// Steps back n plies and replays the game to there.
void step_back(int plies) {
  // From White's move 12, three plies lead to Black's 11, White's 11 and Black's 10, so the number
  // drops only when White is to move.
  for (int i = 0; i < plies && game.game_move_number > 0; i++) {
    if (game.side_to_move == WHITE) {
      game.game_move_number--;
      game.side_to_move = BLACK;
    } else {
      game.side_to_move = WHITE;
    }
  }
  // One ply back from White's move 1 gives move 0, which ends the loop above and becomes the start
  // of the game again.
  if (game.game_move_number <= 0) {
    game.game_move_number = 1;
    game.side_to_move = WHITE;
  }
  // The command text carries only the move number; the side to move is already set in game.
  char command[32];
  std::snprintf(command, sizeof command, "reset %d", game.game_move_number);
  execute_command_text(&main_context(), command);
}

void play_analysed_move() {
  SearchContext* main = &main_context();
  int side = game.side_to_move;
  // The interpreter split at "=" and "/" too; a move such as e8=Q keeps them.
  word_count = split_into_words(input_line, word_vector, " \t;");
  if (word_count == 0) return;
  PackedMove move = parse_move_algebraic(main, word_vector[0], 0, side, 1, 0);
  if (!move) {
    std::printf("illegal move: %s\n", input_line);
    std::fflush(stdout);
    return;
  }
  // The move is written out while the board still stands before it; apply_game_move comes after.
  MoveText san = format_move_algebraic(main, move, 0, side);
  write_game_slot(game_slot_index(game.game_move_number, side), san.text);
  write_output_masked(DISPLAY_GENERAL, "%s(%d): ", side_name(side), game.game_move_number);
  write_output_masked(DISPLAY_GENERAL, "%s\n", san.text);
  apply_game_move(main, move, side);
  refresh_display_copy();
  game.last_opponent_move = 0;
  if (interface_state.transcript_file) write_board_diagram(interface_state.transcript_file, main->position);
  game.side_to_move = 1 - side;
  if (game.side_to_move == WHITE) game.game_move_number++;
}

}  // namespace

// "b" and "bac" are leading parts of "back", while "b4" is not and stays free to be a move.
bool analyze_loop_reads_word(const char* word) {
  return word[0] && (!std::strcmp(word, "exit") || text_starts_with("back", word));
}

int command_analyze(SearchContext*) {
  if (search_is_running()) return COMMAND_BUSY;
  // A second `analyze` inside the mode would start a loop within the loop.
  if (interface_state.analyzing) {
    write_output_masked(DISPLAY_GENERAL, "already in analyze mode.\n");
    return COMMAND_DONE;
  }
  run_analyze_mode();
  return COMMAND_DONE;
}

void run_analyze_mode() {
  interface_state.analyzing = 1;
  // The values on entry come back when the loop ends, whatever commands ran in between.
  int saved_swindle = options.swindle;
  int saved_asymmetry = options.asymmetry;
  options.swindle = 0;
  game.ponder_move = 0;
  options.asymmetry = 0;
  search_globals.root_side_terms = 0;
  if (!interface_state.xboard_mode) options.display |= DISPLAY_TIME | DISPLAY_CHANGES | DISPLAY_VARIATION;
  std::printf("Analyze Mode: type \"exit\" to terminate.\n");
  std::fflush(stdout);

  for (;;) {
    search_until_input();
    print_prompt();
    // The end of input leaves by the same way as "exit", so the saved options are still put back.
    if (!get_line()) break;
    // An empty line is no word at all: not `exit`, and not a leading part of `back`.
    if (word_count > 0 && !std::strcmp(word_vector[0], "exit")) break;
    if (word_count > 0 && text_starts_with("back", word_vector[0])) {
      // A bare "back" takes one ply; a count of -3 becomes 0 and 5000000000 becomes 100000 before
      // the narrowing to int.
      long long plies_read = 1;
      if (word_count > 1 && !parse_whole_number(word_vector[1], &plies_read)) {
        report_number_range("the number of plies", "0", "100000");
        continue;
      }
      // More plies than any game has taken back are as many as there are.
      int plies = int(plies_read < 0 ? 0 : plies_read > 100000 ? 100000 : plies_read);
      step_back(plies);
      refresh_display_copy();
      continue;
    }
    // Commands come before moves, so a word that is both runs as the command. Any other result, a
    // failed or refused command included, also ends the handling of the line here.
    if (execute_command(&main_context()) != COMMAND_NOT_RECOGNISED) {
      refresh_display_copy();
      continue;
    }
    play_analysed_move();
    refresh_display_copy();
  }

  interface_state.analyzing = 0;
  std::printf("analyze complete.\n");
  std::fflush(stdout);
  interface_state.ponder_search_running = 0;
  options.swindle = saved_swindle;
  options.asymmetry = saved_asymmetry;
}
