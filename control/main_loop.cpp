#include "control/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/position.h"
#include "book/learning.h"
#include "book/position_learning.h"
#include "control/commands.h"
#include "control/game_record.h"
#include "control/input.h"
#include "control/interface_settings.h"
#include "control/ponder.h"
#include "control/protocol.h"
#include "control/startup.h"
#include "control/time_control.h"
#include "core/score.h"
#include "core/state.h"
#include "platform/clock.h"
#include "search/iterate.h"
#include "search/move_picker.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/time_check.h"

namespace {

// At or below this the engine is being mated soon enough to count the game lost.
constexpr int LOST_GAME_SCORE = mated_at_ply(10);

// All in centiseconds. The opponent's start is taken once per pass, so time spent on other
// commands before the move is charged to the opponent too.
uint32_t opponent_clock_start = 0;
uint32_t opponent_time_used = 0, engine_time_used = 0;

uint32_t wall_centiseconds() { return wall_clock_milliseconds() / 10; }

bool console_mode() { return !interface_state.xboard_mode && !interface_state.ics_mode; }

const char* side_name(int side) { return side ? "White" : "Black"; }

// The current position against the entries of the same side to move.
int count_repetitions(const SearchContext* context) {
  // The list alternates between the two sides, so stepping by two stays with one side. With
  // repetition_count 4 the entries 4, 2 and 0 are compared, the newest included.
  int count = 0;
  for (int i = context->repetition_count; i >= 0; i -= 2)
    if (context->repetition_list[i] == context->position.hash_key) count++;
  return count;
}

// Pieces no mate can come from: bare kings, one minor piece, or bishops all on
// squares of one colour.
bool material_is_dead(const BoardState& p) {
  // A lone knight is dead only without any bishop, and two knights already count as able to mate.
  // With no knights, any number of bishops is dead while they share a square colour; bare kings
  // pass the same test with no bishop found.
  if (p.w_pawn | p.b_pawn | p.w_rook | p.b_rook | p.w_queen | p.b_queen) return false;
  int knights = count_bits(p.w_knight | p.b_knight);
  u64 bishops = p.w_bishop | p.b_bishop;
  if (knights == 1) return bishops == 0;
  if (knights > 1) return false;
  bool light = false, dark = false;
  for (int s = 0; s < 64; s++) {
    if (!(bishops & square_bit(s))) continue;
    if ((file_of(s) & 1) == (rank_of(s) & 1)) dark = true;
    else light = true;
  }
  return !(light && dark);
}

// Too little material to win as the evaluation judges it.
bool material_is_insufficient(const BoardState& p) {
  // Expects a position without pawns, which find_draw_claim has checked. Totals of 3 against 3 are
  // insufficient at once; 6 against 3 is so only if the side with 6 has no bishop and the material
  // evaluation favours it; a total of 5 or above 6 on either side never is.
  int w = p.white_pieces, b = p.black_pieces;
  if (w < 5 && b < 5) return true;
  if (w == 5 || w > 6 || b == 5 || b > 6) return false;
  if (w == 6 && !p.w_bishop && p.material_evaluation > 0) return true;
  if (b == 6 && !p.b_bishop && p.material_evaluation < 0) return true;
  return false;
}

// Sets the PGN result along with the printed line but leaves game.game_over alone; the mate and
// no-move paths set that themselves.
void print_result(const char* line, const char* result) {
  write_output_masked(DISPLAY_ALWAYS, "%s", line);
  copy_cut(pgn_tags.result, sizeof pgn_tags.result, result);
}

// Reads the next line for the input cycle into input_line; false when an
// `input` file ended and reading goes on from standard input.
bool read_cycle_line() {
  if (console_mode()) {
    std::printf("%s(%d): ", side_name(game.side_to_move), game.game_move_number);
    std::fflush(stdout);
  }
  FILE* source = interface_state.command_input ? interface_state.command_input : stdin;
  int got = read_input_line(1, input_line);
  if (interface_state.transcript_file) {
    std::fprintf(interface_state.transcript_file, "%s(%d): %s\n", side_name(game.side_to_move), game.game_move_number,
                 input_line);
    std::fflush(interface_state.transcript_file);
  }
  if (got >= 0) return true;
  if (source != stdin) return false;
  std::snprintf(input_line, sizeof input_line, "end");
  execute_command(&main_context());
  return false;
}

void print_time_used(uint32_t used) {
  write_output_masked(DISPLAY_TIME, "              time used: %s\n", time_to_text(used));
}

// The opponent's move: recorded, made, tested for claims and charged.
void play_opponent_move(SearchContext* root, PackedMove move, int* value) {
  int side = game.side_to_move;
  MoveText san = format_move_algebraic(root, move, 0, side);
  write_game_slot(game_slot_index(game.game_move_number, side), san.text);
  apply_game_move(root, move, side);
  game.last_opponent_move = move;
  // A `search` restriction named a move of the position before this one.
  game.search_only_move = 0;
  int claim = find_draw_claim(root, 0, side);
  if (claim == DRAW_CLAIM_FIFTY_MOVES || claim == DRAW_CLAIM_REPETITION) *value = game.draw_value_by_side[side];
  // A material offer waits for the engine's own move, which it goes with.
  if (claim != DRAW_OFFER_MATERIAL) announce_draw_claim(claim, 0);
  game.side_to_move = 1 - side;
  if (game.side_to_move == WHITE) game.game_move_number++;
  opponent_time_used = game.input_time - opponent_clock_start;
  if (!game.force) print_time_used(opponent_time_used);
  // The engine will not answer this move: what it predicted was for a position
  // the game has left, and a later search must not start from it.
  if (game.force) drop_prediction();
  update_clock_after_move(int(opponent_time_used), 1);
}

// The engine's move is tried at the scratch ply for the claims it brings.
int claim_after_engine_move(SearchContext* root, PackedMove move, int side) {
  // Only the scratch ply and the end of the repetition list are touched, and both the move and the
  // list entry are taken back before returning. When the list is full nothing is added, so
  // `listed` must also guard the decrement. A reversible count of 99 that a quiet move raises to
  // 100 is thus seen before the move is sent.
  root->ply_state[SCRATCH_PLY] = root->ply_state[0];
  apply_move(root, SCRATCH_PLY, move, side);
  bool listed = root->repetition_count + 1 < REPETITION_LIST_SIZE;
  if (listed) root->repetition_list[++root->repetition_count] = root->position.hash_key;
  int claim = find_draw_claim(root, SCRATCH_PLY + 1, side);
  retract_move(root, SCRATCH_PLY, move, side);
  if (listed) root->repetition_count--;
  return claim;
}

void print_engine_move(const char* san, int side) {
  if (interface_state.xboard_mode) {
    if (interface_state.transcript_file) {
      std::fprintf(interface_state.transcript_file, "%s(%d): %s\n", side_name(side), game.game_move_number, san);
      std::fflush(interface_state.transcript_file);
    }
    // The flush matters because standard output to a pipe is block buffered, and the interface
    // would otherwise wait for a move that has not left the program.
    std::printf("move %s\n", san);
    std::fflush(stdout);
  } else if (interface_state.ics_mode) {
    write_output_masked(DISPLAY_GENERAL, "*%s\n", san);
  } else {
    write_output_masked(DISPLAY_GENERAL, "\n");
    set_highlight_colour();
    // The option is both the switch and the character put out; zero means silence.
    if (options.alarm) {
      std::putchar(options.alarm);
      std::fflush(stdout);
    }
    write_output_masked(DISPLAY_GENERAL, "%s(%d): %s ", side_name(side), game.game_move_number, san);
    set_normal_colour();
    write_output_masked(DISPLAY_GENERAL, "\n");
  }
}

// The predicted reply becomes the ponder move and the line moves up two plies.
void keep_predicted_reply(SearchContext* root, int opponent) {
  // Runs after the engine's move is on the board, so path[1] is played and path[2] is tested
  // against the position the opponent faces. A line with pathl 5 and pathd 9 keeps three moves:
  // old entries 3 to 5 become 1 to 3, and pathd becomes the smaller of 7 and 3.
  PrincipalLine& line = game.last_principal_line;
  if (line.pathl > 1 && confirm_move_is_legal(root, 0, opponent, line.path[2])) {
    game.ponder_move = line.path[2];
    int length = line.pathl;
    for (int i = 1; i <= length - 2; i++) line.path[i] = line.path[i + 2];
    int shortened = length - 2;
    // The mask wraps a depth below 2 to a large number, which the remaining length then caps:
    // pathd 1 gives 255, and with three moves left the result is 3.
    int depth = (line.pathd - 2) & 255;
    line.pathl = uint8_t(shortened);
    line.pathd = uint8_t(shortened == 0 ? 0 : (depth < shortened ? depth : shortened));
  } else {
    game.ponder_move = 0;
    line.pathl = line.pathd = 0;
  }
}

// Divides the counts by 256 so that older searches weigh little in the next one: 1000 becomes 3,
// and 0 to 255 become 0.
void age_history_tables() {
  for (auto& side : history_table)
    for (int32_t& entry : side) entry >>= 8;
}

// Only the low 21 bits decide; moves that differ above them count as the same.
bool same_move(PackedMove a, PackedMove b) { return (a & 0x1fffff) == (b & 0x1fffff); }

// The engine's search and its move, from the search to the aging of the history.
// `pondered` is the move a finished ponder search was made on.
void play_engine_move(SearchContext* root, int ponder_state, PackedMove opponent_move, PackedMove pondered, int value) {
  game.engine_side = game.side_to_move;
  const int side = game.side_to_move;
  // However the game came to this position, the saved game names the side played.
  name_engine_as_player(side);
  // The finished search answers only the move it searched, and only while that
  // is still the prediction: `ponder` may have named another since.
  if (ponder_state == PONDER_ENDED && same_move(opponent_move, pondered) && same_move(game.ponder_move, pondered)) {
    ponder_state = PONDER_HIT;
    if (!game.last_move_from_book) game.predicted_moves++;
  }
  game.ponder_move = 0;
  interface_state.search_on_own_time = 1;
  if (ponder_state != PONDER_HIT) {
    // Only a line that reaches this search can withdraw its move.
    interface_state.engine_move_withdrawn = 0;
    copy_cut(game.commentary_line_text, sizeof game.commentary_line_text, "n/a");
    game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
    interface_state.display_board = root->position;
    value = run_deepening_iterations(side, 1, 0);
  }
  if (take_engine_move_withdrawal()) {
    // The interface left this game during the search: nothing is sent or made.
    interface_state.search_on_own_time = 0;
    return;
  }
  if (game.opponent_draw_offer) {
    game.opponent_draw_offer = 0;
    answer_draw_offer(value);
  }
  game.last_principal_line = root->pv[0];
  game.previous_search_value = value;
  if (std::abs(value) > MATE_THRESHOLD) game.last_mate_value = value;
  interface_state.search_on_own_time = 0;

  PackedMove move = game.last_principal_line.pathl >= 1 ? game.last_principal_line.path[1] : 0;
  if (!move) {
    game.game_over = 1;
    if (value == MATED_AT_ROOT) {
      if (side == WHITE) print_result("0-1 {Black mates}\n", "0-1");
      else print_result("1-0 {White mates}\n", "1-0");
    } else if (interface_state.xboard_mode) {
      print_result("1/2-1/2 {stalemate}\n", "1/2-1/2");
    } else {
      set_highlight_colour();
      write_output_masked(DISPLAY_GENERAL, "stalemate\n");
      set_normal_colour();
      copy_cut(pgn_tags.result, sizeof pgn_tags.result, "1/2-1/2");
    }
    game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
    // No move was made: the side to move and the move number stay, so the
    // finished position is the one every later command sees.
    if (value <= LOST_GAME_SCORE) learn_game_lost_by(root, side);
    return;
  } else {
    // The mates the move itself gives or suffers are told otherwise.
    if (value > MATE_THRESHOLD && value < MATES_WITH_ROOT_MOVE) {
      int n = mate_distance_in_moves(value);
      write_output_masked(DISPLAY_GENERAL, "\nmate in %d moves.\n\n", n);
      send_server_commentary(COMMENTARY_MATE, side, 0, 0, n, root->nodes, 0, 0, "");
    } else if (value < -MATE_THRESHOLD && value > MATED_AT_ROOT) {
      int n = mate_distance_in_moves(value);
      write_output_masked(DISPLAY_GENERAL, "\nmated in %d moves.\n\n", n);
      send_server_commentary(COMMENTARY_MATE, side, 0, 0, -n, root->nodes, 0, 0, "");
    }
    int claim = claim_after_engine_move(root, move, side);
    if (claim == DRAW_CLAIM_FIFTY_MOVES || claim == DRAW_CLAIM_REPETITION) value = game.draw_value_by_side[side];
    int decision = weigh_resignation_and_draw(root, value);
    // An offer goes with the move; a claim only once the move that makes it is sent.
    if (claim == DRAW_OFFER_MATERIAL && decision != DECISION_OFFER_DRAW) announce_draw_claim(claim, 1);
    MoveText san = format_move_algebraic(root, move, 0, side);
    print_engine_move(san.text, side);
    if (claim != DRAW_OFFER_MATERIAL) announce_draw_claim(claim, 1);
    if (value == MATES_WITH_ROOT_MOVE) {
      if (side == WHITE) print_result("1-0 {White mates}\n", "1-0");
      else print_result("0-1 {Black mates}\n", "0-1");
      game.game_over = 1;
    }
    engine_time_used = driver.search_end_time - driver.search_start_time;
    print_time_used(engine_time_used);
    update_clock_after_move(int(engine_time_used), 0);
    write_game_slot(game_slot_index(game.game_move_number, side), san.text);
    store_position_lesson(root, side, game.last_value, value);
    game.last_value = value;
    apply_game_move(root, move, side);
    if (interface_state.transcript_file && game.target_time > 300)
      write_board_diagram(interface_state.transcript_file, root->position);
    keep_predicted_reply(root, 1 - side);
  }

  game.side_to_move = 1 - side;
  if (game.last_move_from_book) {
    game.moves_since_book = 0;
    game.predicted_moves++;
    if (game.ponder_move)
      copy_cut(game.book_reply_text, sizeof game.book_reply_text,
               format_move_algebraic(root, game.ponder_move, 0, game.side_to_move).text);
  } else {
    game.moves_since_book++;
  }
  if (game.side_to_move == WHITE) game.game_move_number++;
  verify_board_state(root, 0, move, "Main(2)");
  if (options.kibitz) {
    uint32_t elapsed = engine_time_used;
    if (!game.last_move_from_book)
      send_server_commentary(COMMENTARY_ENGINE_MOVE, side, root->pv[0].pathd, elapsed, value, root->nodes,
                             driver.cpu_percent, int(root->statistics[STAT_EGTB_HITS]), game.commentary_line_text);
    else send_server_commentary(COMMENTARY_BOOK_MOVE, side, 0, 0, 0, 0, 0, 0, game.commentary_line_text);
  }
  if (game.moves_since_book)
    LearnBook(root, game.previous_search_value, game.last_principal_line.pathd + 2, LEARN_SEARCH_VALUE,
              LEARN_KIND_RECORD);
  if (value <= LOST_GAME_SCORE) learn_game_lost_by(root, side);
  age_history_tables();
  if (options.tournament == 1) {
    execute_command_text(root, "clock");
    write_output_masked(DISPLAY_GENERAL, "if clocks are wrong, use 'clock' command to adjust them\n");
  }
}

void run_one_pass(SearchContext* root) {
  if (interface_state.new_game_pending) start_new_game(0);
  opponent_clock_start = wall_centiseconds();
  interface_state.abort_reason = 0;
  interface_state.display_board = root->position;
  if (interface_state.xboard_mode && !interface_state.features_done_sent) {
    interface_state.features_done_sent = 1;
    write_output_masked(DISPLAY_ALWAYS, "feature done=1\n");
  }

  int value = 0;
  int ponder_state = PONDER_NONE;
  PackedMove move = 0, pondered = 0;
  bool start_search = false;
  for (;;) {
    answer_owed_pings();
    run_deferred_learning();
    interface_state.display_board = root->position;
    bool need_line = true;
    if (ponder_state == PONDER_ENDED) {
      value = game.ponder_value;
    } else if (!(game.game_move_number == 1 && game.side_to_move == WHITE)) {
      ponder_state = ponder_on_opponent_time(root);
      if (ponder_state == PONDER_HIT) {
        value = driver.last_root_value;
        move = game.ponder_move;
        break;
      }
      if (ponder_state == PONDER_ENDED) {
        value = game.ponder_value;
        pondered = game.ponder_move;
      }
      if (ponder_state == PONDER_COMMAND_WAITING) need_line = false;
    }
    if (need_line && !read_cycle_line()) {
      ponder_state = PONDER_NONE;
      continue;
    }
    game.input_time = wall_centiseconds();
    int answer = execute_command(root);
    if (answer == COMMAND_NOT_RECOGNISED) {
      char first[WORD_SIZE];
      split_into_words(input_line, word_vector, " \t;");
      std::snprintf(first, sizeof first, "%s", word_vector[0]);
      move = parse_move_algebraic(root, first, 0, game.side_to_move, 0, 0);
      if (move) break;
      if (ponder_state != PONDER_ENDED) ponder_state = PONDER_NONE;
      continue;
    }
    interface_state.abort_reason = 0;
    if (answer == COMMAND_START_SEARCH) {
      root->ply_state[1] = root->ply_state[0];
      ponder_state = PONDER_NONE;
      start_search = true;
      break;
    }
    if (answer == COMMAND_RESTART_INPUT || ponder_state != PONDER_ENDED) ponder_state = PONDER_NONE;
  }

  if (!start_search) play_opponent_move(root, move, &value);
  verify_board_state(root, 0, start_search ? 0 : move, "Main(1)");
  if (game.force) {
    // A ponder hit that `force` overtook: its answer is dropped here, and the
    // mark that dropped it must not reach the next search.
    take_engine_move_withdrawal();
    return;
  }
  play_engine_move(root, ponder_state, move, pondered, value);
  return_line_kept_for_after_move();
}

}  // namespace

// Checks run from the strongest claim to a mere offer, and the first match wins. `ply` selects
// only the reversible count, where 100 half-moves make the fifty-move rule; position and
// repetition list are taken as they stand, so the move in question must already be made. The
// material offer also needs the last score to equal this side's draw value.
int find_draw_claim(SearchContext* context, int ply, int side) {
  const BoardState& p = context->position;
  if (context->ply_state[ply].reversible_count >= 100) return DRAW_CLAIM_FIFTY_MOVES;
  if (context->repetition_count >= 0 && count_repetitions(context) == 3) return DRAW_CLAIM_REPETITION;
  if (p.w_pawn || p.b_pawn) return DRAW_CLAIM_NONE;
  if (material_is_dead(p)) return DRAW_CLAIM_MATERIAL;
  if (game.last_value == game.draw_value_by_side[side] && material_is_insufficient(p)) return DRAW_OFFER_MATERIAL;
  return DRAW_CLAIM_NONE;
}

void announce_draw_claim(int claim, int after_my_move) {
  const char* reason = nullptr;
  const char* result_line = nullptr;
  switch (claim) {
    case DRAW_CLAIM_FIFTY_MOVES:
      reason = "by the 50 move rule";
      result_line = "1/2-1/2 {Drawn by 50-move rule}\n";
      break;
    case DRAW_CLAIM_REPETITION:
      reason = "by 3-fold repetition";
      result_line = "1/2-1/2 {Drawn by 3-fold repetition}\n";
      break;
    case DRAW_CLAIM_MATERIAL:
      reason = "due to insufficient material";
      result_line = "1/2-1/2 {Insufficient material}\n";
      break;
    case DRAW_OFFER_MATERIAL: offer_draw(); return;
    default: return;
  }
  write_output_masked(DISPLAY_GENERAL, "%sI claim a draw %s%s.%s\n", set_highlight_colour(), reason,
                      after_my_move ? " after my move" : "", "");
  set_normal_colour();
  if (interface_state.xboard_mode) write_output_masked(DISPLAY_ALWAYS, "%s", result_line);
  copy_cut(pgn_tags.result, sizeof pgn_tags.result, "1/2-1/2");
}

// Leaves the PGN result alone, since the opponent has yet to accept.
void offer_draw() {
  if (!options.offer_draws) return;
  if (interface_state.xboard_mode) write_output_masked(DISPLAY_ALWAYS, "offer draw\n");
  else if (interface_state.ics_mode) write_output_masked(DISPLAY_ALWAYS, "\n*draw\n");
  else write_output_masked(DISPLAY_GENERAL, "\nI offer a draw.\n\n");
}

// Accepts when the score is at or below the threshold. Before move 40, or with draws not accepted,
// that is -300, so a score of -20 is declined at move 20 but accepted at move 45 with a drawscore
// of 0. An opponent with a clock under 1000 and no increment is refused whatever the score.
void answer_draw_offer(int value) {
  int threshold = options.drawscore;
  if (game.game_move_number < 40 || !options.draws_accepted) threshold = -300;
  bool short_of_time = game.control_increment == 0 && game.clock_opponent < 1000;
  if (value <= threshold && !short_of_time) {
    // An interface takes the draw from the engine's own offer; only the console
    // gets the result line.
    if (interface_state.xboard_mode) {
      write_output_masked(DISPLAY_ALWAYS, "offer draw\n");
    } else if (interface_state.ics_mode) {
      write_output_masked(DISPLAY_ALWAYS, "\n*draw\n");
    } else {
      write_output_masked(DISPLAY_GENERAL, "Draw accepted.\n");
      write_output_masked(DISPLAY_ALWAYS, "1/2-1/2 {Draw agreed}\n");
    }
    copy_cut(pgn_tags.result, sizeof pgn_tags.result, "1/2-1/2");
    return;
  }
  if (interface_state.xboard_mode) {
    write_output_masked(DISPLAY_ALWAYS, "tellics decline\n");
    write_output_masked(DISPLAY_GENERAL, "Decline\n");
  } else {
    write_output_masked(DISPLAY_ALWAYS, "Draw declined.\n");
  }
}

int weigh_resignation_and_draw(SearchContext* context, int value) {
  const BoardState& p = context->position;
  const int side = game.side_to_move;
  const int draw_value = game.draw_value_by_side[side];
  int decision = DECISION_NONE;
  if (!p.w_pawn && !p.b_pawn && value == draw_value && p.white_pieces == 6 && p.black_pieces == 6)
    decision = DECISION_OFFER_DRAW;
  if (game.control_increment > 200 || game.clock_opponent >= 3000) {
    if (options.resign) {
      bool rose = false;
      // A mate within 15 plies counts towards resigning; a longer one, which may
      // still be escaped, starts the count again.
      if (value < mated_at_ply(15) || (value > -MATE_THRESHOLD && value <= -100 * options.resign - 1)) {
        if (game.resign_count < 127) game.resign_count++;
        rose = true;
      } else {
        game.resign_count = 0;
      }
      if (rose && game.resign_count >= options.resign_after_moves) decision = DECISION_RESIGN;
    }
    int d = std::abs(std::abs(value) - std::abs(draw_value));
    if (d < 2 && game.moves_since_book > 3) {
      if (game.draw_count < 127) game.draw_count++;
      if (game.draw_count == options.offer_draw_after_moves) {
        game.draw_count = 0;
        decision = DECISION_OFFER_DRAW;
      }
    } else {
      game.draw_count = 0;
    }
  }
  if (decision == DECISION_RESIGN) {
    learn_game_lost_by(context, side);
    if (interface_state.xboard_mode) write_output_masked(DISPLAY_ALWAYS, "tellics resign\n");
    if (side == WHITE) print_result("0-1 {White resigns}\n", "0-1");
    else print_result("1-0 {Black resigns}\n", "1-0");
  } else if (decision == DECISION_OFFER_DRAW) {
    offer_draw();
  }
  return decision;
}

// Never returns; the program has to be ended from within a pass, for instance by a command.
void run_main_loop() {
  SearchContext* root = &main_context();
  for (;;) run_one_pass(root);
}
