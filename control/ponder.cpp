#include "control/ponder.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "control/commands.h"
#include "control/input.h"
#include "core/state.h"
#include "platform/console.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search/time_check.h"

namespace {


bool ponder_move_is_legal(SearchContext* root, int side) {
  return confirm_move_is_legal(root, 0, side, game.ponder_move) != 0;
}

// Source is 1 for the remembered move, 2 for the table and 3 for the short search. The move
// arrives by value, so it can still be printed after game.ponder_move is zeroed.
void report_illegal_ponder_move(int source, PackedMove move) {
  game.ponder_move = 0;
  write_output_masked(DISPLAY_ALWAYS, "ERROR.  ponder_move is illegal (%d).\n", source);
  write_output_masked(DISPLAY_ALWAYS, "ERROR.  PV pathl=%d\n", game.last_principal_line.pathl);
  if (source != 3) write_output_masked(DISPLAY_ALWAYS, "ERROR.  move=%d  %x\n", int(move), unsigned(move));
}

void clear_killer_moves(SearchContext* root) { std::memset(root->killers, 0, sizeof root->killers); }

// The move the transposition table keeps for the game position, if any.
void take_ponder_move_from_table(SearchContext* root, int side) {
  if (!hash_tables.transposition_table) return;
  // The window is wide open and the probe's own verdict is dropped: only the move left in
  // hash_move[0] is wanted.
  int alpha = -999999, beta = 999999, mate_threat = 0;
  probe_transposition_table(root, 0, 0, side, &alpha, &beta, &mate_threat);
  game.ponder_move = root->hash_move[0];
}

// A short search for the opponent, only to find a move worth pondering on.
// False when there is no time for it or it finds nothing legal.
bool search_for_ponder_move(SearchContext* root, int side) {
  allocate_search_time(TIME_KIND_PONDER_CHOICE);
  if (game.target_time < 20) return false;
  interface_state.choosing_ponder_move = 1;
  // No move has been made at ply 0, so ply 1 starts from a copy of the same state, and the
  // opponent's move is then found in path[1].
  root->ply_state[1] = root->ply_state[0];
  write_output_masked(DISPLAY_GENERAL, "              puzzling over a move to ponder.\n");
  game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
  clear_killer_moves(root);
  run_deepening_iterations(side, TIME_KIND_PONDER_CHOICE, 0);
  clear_killer_moves(root);
  interface_state.choosing_ponder_move = 0;

  const PrincipalLine& found = root->pv[0];
  if (found.pathl < 1 || found.path[1] == 0) return false;
  game.ponder_move = found.path[1];
  // The rest of the line is the engine's expected answer: it seeds the ponder search.
  PrincipalLine& kept = game.last_principal_line;
  // The line moves up one place: with moves a, b, c, d in path[1] to path[4], a is the predicted
  // move and b, c, d land in kept.path[1] to kept.path[3], with pathl 3. With pathl 1 the kept
  // line ends up empty.
  for (int i = 1; i < found.pathl; i++) kept.path[i] = found.path[i + 1];
  kept.pathl = uint8_t(found.pathl - 1);
  kept.pathd = 0;
  kept.end_kind = found.end_kind;
  if (!ponder_move_is_legal(root, side)) {
    report_illegal_ponder_move(3, game.ponder_move);
    return false;
  }
  return true;
}

bool choose_ponder_move(SearchContext* root, int side) {
  if (game.ponder_move && !ponder_move_is_legal(root, side)) report_illegal_ponder_move(1, game.ponder_move);
  if (!game.ponder_move) {
    take_ponder_move_from_table(root, side);
    if (game.ponder_move && !ponder_move_is_legal(root, side)) report_illegal_ponder_move(2, game.ponder_move);
  }
  if (!game.ponder_move) return search_for_ponder_move(root, side);
  return true;
}

// The opponent's legal moves in the game position, captures first; a move
// typed during the ponder search is matched against this list.
void build_opponent_move_list(SearchContext* root, int side) {
  PackedMove moves[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(root, 0, side, moves);
  end = produce_quiet_moves(root, 0, side, end);
  int count = int(end - moves);
  if (count > OPPONENT_MOVE_LIST_SIZE) count = OPPONENT_MOVE_LIST_SIZE;
  for (int i = 0; i < count; i++) {
    PackedMove move = moves[i];
    // A generated move may leave the king attacked, so each is tried on the board. The king's
    // square is read after the move, so a king move is judged at its destination.
    apply_move(root, 0, move, side);
    const BoardState& p = root->position;
    bool exposes_king = square_under_attack(root, side ? p.white_king : p.black_king, 1 - side);
    retract_move(root, 0, move, side);
    // An illegal move leaves 0 in its slot and still counts in opponent_move_count.
    interface_state.opponent_move_list[i] = exposes_king ? 0 : move;
  }
  interface_state.opponent_move_count = count;
}

}  // namespace

// Expects the predicted move to be made at ply 0, since it reads the counter at ply 1, and the
// resulting key to be the list's current entry.
int test_root_draw(SearchContext* context) {
  if (context->ply_state[1].reversible_count >= 100) return 2;
  int count = context->repetition_count;
  if (count < 0 || count >= REPETITION_LIST_SIZE) return 0;
  int same = 0;
  // Steps of two visit the positions with the same side to move, the current entry included. With
  // count 8 and equal keys at 8, 4 and 0 the sum is 3.
  for (int i = count; i >= 0; i -= 2) same += context->repetition_list[i] == context->position.hash_key;
  return same == 3 ? 1 : 0;
}

int ponder_on_opponent_time(SearchContext* root) {
  if (!options.ponder || game.force || game.game_over || input_pending()) return PONDER_NONE;
  // Redirected console input is never polled, so nothing could end a ponder search.
  bool console_mode = !interface_state.xboard_mode && !interface_state.ics_mode;
  if (console_mode && !stream_is_terminal(STDIN_FILENO)) return PONDER_NONE;
  const int side = game.side_to_move;
  const int move_number = game.game_move_number;
  std::snprintf(game.hint_text, sizeof game.hint_text, "none");
  game.hint_position_key = root->position.hash_key;
  game.hint_side = side;
  // A `search` restriction names a move for a search of the game position as it
  // stands (after `go`); the search for a move to ponder and the ponder search
  // after that move are neither bound by it nor spend it.
  const int32_t restriction = game.search_only_move;
  game.search_only_move = 0;
  if (!choose_ponder_move(root, side)) {
    game.search_only_move = restriction;
    return PONDER_NONE;
  }
  // The short search may have been cut off by a line that is now waiting.
  const PackedMove predicted = game.ponder_move;

  MoveText san = format_move_algebraic(root, predicted, 0, side);
  write_output_masked(DISPLAY_GENERAL, "%s(%d): %s [pondering]\n", side ? "White" : "Black", move_number, san.text);
  std::snprintf(game.hint_text, sizeof game.hint_text, "%s", san.text);
  if (options.post) {
    std::printf("Hint: %s\n", game.hint_text);
    std::fflush(stdout);
  }

  build_opponent_move_list(root, side);

  // The repetition list has room for the one extra key only while it is not full.
  const bool key_kept = root->repetition_count + 1 < REPETITION_LIST_SIZE;
  apply_move(root, 0, predicted, side);
  const PackedMove saved_last_opponent_move = game.last_opponent_move;
  game.last_opponent_move = predicted;
  if (key_kept) root->repetition_list[++root->repetition_count] = root->position.hash_key;

  if (key_kept && test_root_draw(root)) write_output_masked(DISPLAY_GENERAL, "game is a draw by repetition\n");
  if (options.kibitz) std::snprintf(game.commentary_line_text, sizeof game.commentary_line_text, "n/a");

  interface_state.search_on_own_time = 0;
  interface_state.ponder_search_running = 1;
  interface_state.abort_reason = 0;
  interface_state.engine_move_withdrawn = 0;
  if (side == BLACK) game.game_move_number++;
  interface_state.move_number_raised_for_ponder = side == BLACK;
  game.ponder_value = run_deepening_iterations(1 - side, 1, 0);
  game.search_only_move = restriction;

  interface_state.move_number_raised_for_ponder = 0;
  game.game_move_number = move_number;
  interface_state.ponder_search_running = 0;
  interface_state.search_on_own_time = 0;
  if (key_kept) root->repetition_count--;
  game.last_opponent_move = saved_last_opponent_move;
  retract_move(root, 0, predicted, side);

  if (interface_state.abort_reason == ABORT_PREDICTED_MOVE) return PONDER_HIT;
  if (interface_state.abort_reason == ABORT_COMMAND_WAITING) return PONDER_COMMAND_WAITING;
  return PONDER_ENDED;
}

int command_hint(SearchContext* root) {
  // While pondering the board holds the predicted move; the hint is that move.
  const bool current = interface_state.ponder_search_running ||
                       (root->position.hash_key == game.hint_position_key && game.side_to_move == game.hint_side);
  if (game.hint_text[0] && current) {
    std::printf("Hint: %s\n", game.hint_text);
    std::fflush(stdout);
  }
  return COMMAND_DONE;
}

int command_ponder(SearchContext* root) {
  if (word_count < 2) {
    std::printf("usage:  ponder off|on|<move>\n");
    return COMMAND_DONE;
  }
  if (search_is_running()) return COMMAND_BUSY;
  if (!std::strcmp(word_vector[1], "on")) {
    options.ponder = 1;
    write_output_masked(DISPLAY_GENERAL, "pondering enabled.\n");
  } else if (!std::strcmp(word_vector[1], "off")) {
    options.ponder = 0;
    write_output_masked(DISPLAY_GENERAL, "pondering disabled.\n");
  } else {
    // Any other word is read as a move in the game position. Its legality is checked when
    // pondering next begins. The old line is emptied because it does not follow from this move.
    game.ponder_move = parse_move_algebraic(root, word_vector[1], 0, game.side_to_move, 0, 0);
    game.last_principal_line.pathl = game.last_principal_line.pathd = 0;
  }
  return COMMAND_DONE;
}
