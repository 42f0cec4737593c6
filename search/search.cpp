/*
 * Searches the game tree by alpha-beta with a null window for moves after the first.
 * search_root_position takes moves from the shared root list, search_interior_node handles the
 * nodes below it, and search_captures_only settles positions once less than one ply of depth is
 * left. Scores are seen from the side to move, so a child is called with the window negated and
 * swapped and its result negated. Per-ply state (moves, lines, check flags, list bounds) lives in
 * the SearchContext. After a stop the returned values mean nothing, so callers first unmake their
 * move and then test the stop flags before using a value.
 */
#include "search/search.h"

#include <algorithm>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/tables.h"
#include "core/pawn_entry.h"
#include "core/score.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/search_globals.h"
#include "search/exchange.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search/memory.h"
#include "search/move_picker.h"
#include "search/null_move.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/time_check.h"
#include "tablebases/probe.h"

namespace {

// With 5 piece units or fewer zugzwang is likely: no null move from this depth on.
constexpr int NULL_MOVE_ZUGZWANG_DEPTH = 7 * PLY_UNITS;
// Without a stored move, from this depth on a search this much shallower finds one.
constexpr int SHALLOWER_SEARCH_MIN_DEPTH = 3 * PLY_UNITS;
constexpr int SHALLOWER_SEARCH_REDUCTION = 2 * PLY_UNITS;

// The first flag ends the searches of all threads, the second only the search running on this
// context.
bool search_stopped(const SearchContext* context) {
  return stop_flags.stop_all_searches.load(std::memory_order_relaxed) || context->stop.load(std::memory_order_relaxed);
}

int king_square(const SearchContext* context, int side) {
  return side ? context->position.white_king : context->position.black_king;
}

// The line of a node at ply ends here.
void write_terminal_line(SearchContext* context, int ply, int how) {
  // A node at ply writes into its parent's line, pv[ply - 1], whose last move is the one that led
  // here. A length of ply - 1 means that no move follows.
  PrincipalLine& line = context->pv[ply - 1];
  line.path[ply - 1] = context->current_move[ply - 1];
  line.pathl = uint8_t(ply - 1);
  line.end_kind = uint8_t(how);
  line.pathd = uint8_t(driver.iteration_depth);
}

// Copies the node's own line into the parent's and puts the move into the node in front. At ply 3
// with a length of 5, path[3] to path[5] are copied and path[2] gets the parent's move. A length
// of ply - 1 copies nothing and leaves just that move.
void back_up_line(SearchContext* context, int ply) {
  const PrincipalLine& below = context->pv[ply];
  PrincipalLine& line = context->pv[ply - 1];
  for (int p = ply; p <= below.pathl; p++) line.path[p] = below.path[p];
  line.end_kind = below.end_kind;
  line.pathl = below.pathl;
  line.pathd = below.pathd;
  line.path[ply - 1] = context->current_move[ply - 1];
}

void count_time_and_input(SearchContext* context, int ply, bool* stop_now) {
  *stop_now = false;
  // Only thread 0 counts down and polls; for the others the test ends before the decrement.
  if (context->thread_index != 0 || --context->nodes_until_check > 0) return;
  // Thread 0 sees just a share of all nodes, so the interval shrinks with the thread count: 10000
  // nodes and 4 threads give a poll after 2500 of its own. Both lower limits of 1 guard against a
  // zero setting.
  context->nodes_until_check = std::max(1, driver.nodes_between_checks / std::max(1, options.mt));
  *stop_now = poll_time_and_input(context, ply, true);
}

}  // namespace

// Limits an extension and fades it out far beyond the iteration's nominal depth.
int scale_extension(int extension, int ply) {
  if (extension == 0) return 0;
  extension = std::min(extension, PLY_UNITS);
  int iteration = driver.iteration_depth;
  // In iteration 10 an extension is whole up to ply 20, half at ply 30, where the factor is (40 -
  // 30) / 20, and zero from ply 40 on.
  if (ply > 2 * iteration) extension = ply > 4 * iteration ? 0 : extension * (4 * iteration - ply) / (2 * iteration);
  return extension;
}

namespace {

bool is_pawn_push_to_seventh(PackedMove move) {
  // Both ranks can be tested without asking for the colour: a pawn never moves back to its
  // starting rank, so a pawn move that ends on either one has reached its seventh.
  return move_piece(move) == PIECE_PAWN && (rank_of(move_to(move)) == 1 || rank_of(move_to(move)) == 6);
}

}  // namespace

// Expects the move to be made already, since the check test looks at the position after it. The
// reasons for an extension add up, and scale_extension then limits the sum to one ply.
int extend_interior_move(SearchContext* context, int ply, int wtm, PackedMove move, int threat, int recapture_done,
                         bool one_reply, bool* gives_check, int* child_recapture) {
  const PackedMove move_into_node = context->current_move[ply - 1];
  int extension = 0;
  *child_recapture = 0;
  if (threat) {
    extension = options.extend_mate_threat;
    context->statistics[STAT_MATE_EXTENSIONS]++;
  }
  *gives_check = square_under_attack(context, king_square(context, !wtm), wtm);
  // The child reads this flag to choose between escapes and normal moves, so it must be set before
  // the child is searched.
  context->in_check[ply + 1] = *gives_check;
  if (*gives_check) {
    extension += options.extend_check;
    context->statistics[STAT_CHECK_EXTENSIONS]++;
  }
  // A recapture counts only when nothing else has extended the move and the move into the node was
  // not itself extended as a recapture. The captured pieces must be of equal value, as when a rook
  // takes a rook and is retaken, or the first capture must have been a promotion.
  if (extension == 0 && !recapture_done && move_captured(move_into_node) && move_to(move) == move_to(move_into_node) &&
      (kind_value(move_captured(move_into_node)) == kind_value(move_captured(move)) ||
       move_promotion(move_into_node))) {
    extension += options.extend_recapture;
    *child_recapture = 1;
    context->statistics[STAT_RECAPTURE_EXTENSIONS]++;
  }
  if (is_pawn_push_to_seventh(move)) {
    extension += options.extend_pawn_push;
    context->statistics[STAT_PUSH_EXTENSIONS]++;
  }
  if (one_reply) {
    extension += options.extend_one_reply;
    context->statistics[STAT_ONE_REPLY_EXTENSIONS]++;
  }
  return scale_extension(extension, ply);
}

int is_drawn_by_rule(SearchContext* context, int ply) {
  u64 key = context->position.hash_key;
  int reversible = context->ply_state[ply].reversible_count;
  int i = context->repetition_count + ply - 1;
  // Past the end of the list the path cannot be recorded; the fifty-move rule still holds.
  bool recorded = i >= 0 && i < REPETITION_LIST_SIZE;
  // Recorded before any test so that the nodes below can find this position. The slot depends on
  // ply, so a node searched again at the same ply overwrites its own record.
  if (recorded) context->repetition_list[i] = key;
  if (reversible > 99) return 1;
  if (!recorded) return 0;
  // Near the root a position must have occurred twice before to count as drawn; deeper in the tree
  // one earlier occurrence is enough. Steps of two compare positions with the same side to move.
  if (ply <= 3) {
    int matches = 0;
    for (int j = i - 2; j >= 0; j -= 2)
      if (context->repetition_list[j] == key && ++matches >= 2) return 1;
    return 0;
  }
  // A capture or pawn move cannot be undone, so older positions cannot recur. With i at 20 and 6
  // reversible moves, slots 18, 16 and 14 are compared.
  int lowest = std::max(0, i - reversible);
  for (int j = i - 2; j >= lowest; j -= 2)
    if (context->repetition_list[j] == key) return 1;
  return 0;
}

int is_repetition_or_fifty(SearchContext* context) {
  if (context->ply_state[2].reversible_count >= 100) return 1;
  int start = std::min(context->repetition_count - 1, REPETITION_LIST_SIZE - 1);
  // When the count runs past the list, start is clamped to the last slot. This step restores the
  // parity of repetition_count - 1, so that the same side is to move in the compared positions.
  if ((context->repetition_count - 1 - start) & 1) start--;
  for (int i = start; i >= 0; i -= 2)
    if (context->repetition_list[i] == context->position.hash_key) return 1;
  return 0;
}

namespace {

// The steps of an interior node, in their order. Forced inline: folded in
// before the node is optimised, they cost nothing over one written-out body,
// which the compiler's own later inlining does not give.

// The node count, the clock and input, the ply limit and the draw rules: true
// with the node's value when one of them ends the node.
[[gnu::always_inline]] inline bool settled_on_entry(SearchContext* context, int beta, int wtm, int ply, int* value) {
  count_node(context);
  bool stop_now;
  count_time_and_input(context, ply, &stop_now);
  if (stop_now) {
    *value = 0;
    return true;
  }
  // Returning beta gives the parent a value no better than its alpha, so it never backs up a line
  // from this depth.
  if (ply >= MAX_PLY) {
    *value = beta;
    return true;
  }
  if (!is_drawn_by_rule(context, ply)) return false;
  *value = game.draw_value_by_side[wtm];
  // The parent's alpha is at least -beta, so only a value below beta can raise it and need a line.
  if (*value < beta) write_terminal_line(context, ply, LINE_NORMAL);
  return true;
}

// The transposition table: true with the node's value when the stored entry
// settles it; otherwise it may narrow the window, report a threat or forbid the pass.
[[gnu::always_inline]] inline bool settled_by_table(SearchContext* context, int ply, int depth, int wtm, int* alpha,
                                                    int* beta, int* threat, int* null_allowed, int* value) {
  switch (probe_transposition_table(context, ply, depth, wtm, alpha, beta, threat)) {
    case PROBE_FAIL_HIGH: *value = *beta; return true;
    case PROBE_FAIL_LOW: *value = *alpha; return true;
    case PROBE_EXACT:
      // The probe leaves the exact score in *alpha. The line stops at the move into this node, and
      // its end kind tells why it goes no further.
      if (*alpha < *beta) write_terminal_line(context, ply, LINE_HASH);
      *value = *alpha;
      return true;
    case PROBE_EXACT_TABLEBASE:
      if (*alpha < *beta) write_terminal_line(context, ply, LINE_TABLEBASE);
      *value = *alpha;
      return true;
    // Clearing the flag also keeps search_interior_node from running its shallower search, which
    // depends on it too.
    case PROBE_SKIP_NULL: *null_allowed = 0; return false;
    default: return false;
  }
}

// The endgame tables, near the root and after a capture or promotion: true with
// the table's value (mates counted from here, draws leaning to the material),
// which is stored as exact.
[[gnu::always_inline]] inline bool settled_by_tablebase(SearchContext* context, int beta, int wtm, int ply, int threat,
                                                        int* value) {
  const BoardState& position = context->position;
  const PlyState& state = context->ply_state[ply];
  // Castling rights rule a probe out because endgame tables hold positions without them. At ply 2
  // a quiet move is probed as well; deeper down only a move that changes the material is.
  if (ply > driver.iteration_depth || position.TotalPieces > driver.tablebase_search_pieces ||
      state.white_castling + state.black_castling != 0 || (move_is_quiet(context->current_move[ply - 1]) && ply > 2))
    return false;
  context->statistics[STAT_EGTB_PROBES]++;
  int score;
  if (!probe_tablebase(context, ply, wtm, &score)) return false;
  context->statistics[STAT_EGTB_HITS]++;
  *value = score;
  // The table counts mates from this position, the search from the root, so the distance to the
  // root is taken off. At ply 5 a win drops by 4 and a loss rises by 5, which makes nearer mates
  // count for more.
  if (score > MATE_THRESHOLD) *value = score - ply + 1;
  else if (score < -MATE_THRESHOLD) *value = score + ply;
  else if (score == 0) {
    // A drawn position is worth one point more than the draw value when the side to move is ahead
    // in material and one point less when it is behind.
    int material = wtm ? position.material_evaluation : -position.material_evaluation;
    *value = game.draw_value_by_side[wtm] + (material > 0) - (material < 0);
  }
  if (*value < beta) write_terminal_line(context, ply, LINE_TABLEBASE);
  context->pv[ply].pathl = 0;  // the entry gets no move
  store_transposition_entry(context, ply, TABLEBASE_DRAFT, wtm, ENTRY_EXACT, *value, threat);
  return true;
}

// The null move: the side passes and the opponent searches to a reduced depth.
// True with the node's value when that still fails high (or 0 when the search
// stopped); sets *threat when passing gets the side mated at once.
[[gnu::always_inline]] inline bool settled_by_null_move(SearchContext* context, int beta, int wtm, int depth, int ply,
                                                        int* threat, int* value) {
  BoardState& position = context->position;
  const int pieces = wtm ? position.white_pieces : position.black_pieces;
  // In check a pass would be illegal. With pawns alone zugzwang is too common to trust a pass, and
  // with up to 5 piece units it is tried only at lower depths.
  if (context->in_check[ply] || pieces <= 0 || (pieces <= 5 && depth >= NULL_MOVE_ZUGZWANG_DEPTH)) return false;
  context->current_move[ply] = 0;
  context->move_phase[ply] = 0;
  PlyState& next = context->ply_state[ply + 1];
  // No move is made on the board, so the child's state is copied by hand and only the hash key has
  // to be put back afterwards.
  next = context->ply_state[ply];
  if (next.reversible_count < 255) next.reversible_count++;
  u64 saved_key = position.hash_key;
  // The right to capture en passant lapses with the pass, so it must leave both the state and the
  // key, or the child would look up the wrong position.
  if (next.ep_target) {
    position.hash_key ^= ep_keys[next.ep_target];
    next.ep_target = 0;
  }
  prefetch_bucket(table_key(context, !wtm));
  // A reduction of 0 switches the null move off; the key may already have changed and is restored
  // first.
  int reduction = null_move_reduction(depth, pieces);
  if (reduction == 0) {
    position.hash_key = saved_key;
    return false;
  }
  // With beta at 50 the child gets the window -50 to -49, which only asks whether the score
  // reaches 50. The child may not pass in turn, so two passes never follow each other.
  int result = depth - reduction >= PLY_UNITS
                   ? -search_interior_node(context, -beta, -beta + 1, !wtm, depth - reduction, ply + 1, 0, 0)
                   : -search_captures_only(context, -beta, -beta + 1, !wtm, ply + 1);
  // Restored before the stop test, so that every way out leaves the key as it was on entry.
  position.hash_key = saved_key;
  if (search_stopped(context)) {
    *value = 0;
    return true;
  }
  if (result >= beta) {
    store_transposition_entry(context, ply, depth, wtm, ENTRY_LOWER_BOUND, result, *threat);
    *value = result;
    return true;
  }
  if (result == mated_at_ply(ply + 2)) *threat = 1;  // passing lets the opponent mate at once
  return false;
}

// Without a stored move on the principal line, a shallower search of the node
// finds one to try first; false when the search stopped meanwhile.
[[gnu::always_inline]] inline bool find_move_by_shallower_search(SearchContext* context, int alpha, int beta, int wtm,
                                                                 int depth, int ply) {
  context->current_move[ply] = 0;
  // The same node is searched for the same side, so nothing is negated. The call may do the same
  // again: from a depth of 7 plies it can go on to 5, 3 and 1, where the minimum depth ends the
  // chain.
  int value = search_interior_node(context, alpha, beta, wtm, depth - SHALLOWER_SEARCH_REDUCTION, ply, 1, 0);
  if (search_stopped(context)) return false;
  if (value <= alpha) {
    // Again from below every score but a mate now, so the hash move found is a real one.
    value = search_interior_node(context, -MATE_SCORE, beta, wtm, depth - SHALLOWER_SEARCH_REDUCTION, ply, 1, 0);
    if (search_stopped(context)) return false;
  }
  // A fail high writes no line, but its move is still in current_move. Otherwise the line in the
  // parent's slot gives the move, provided it reaches this ply.
  if (value >= beta) context->hash_move[ply] = context->current_move[ply];
  else if (context->pv[ply - 1].pathl >= ply) context->hash_move[ply] = context->pv[ply - 1].path[ply];
  // The inner search used this ply's move list and picking phase; both are reset so that the full
  // search starts from the first phase.
  context->move_list_bounds[ply + 1] = context->move_list_bounds[ply];
  context->next_status[ply].phase = PHASE_STORED_MOVE;
  return true;
}

// The window changes sign with every ply: a root window of 10 to 60 is -60 to -10 at ply 2. Null
// windows inside it do not match, so this holds on the principal line only.
[[gnu::always_inline]] inline bool is_principal_window(int alpha, int beta, int ply) {
  return ply & 1 ? alpha == driver.root_alpha && beta == driver.root_beta
                 : alpha == -driver.root_beta && beta == -driver.root_alpha;
}

// After the first two outcomes the move loop goes on. A raised alpha leaves the loop for the
// node's ending, and the last two return from the node at once.
enum SplitOutcome { SPLIT_NOT_DONE, SPLIT_NO_BETTER, SPLIT_RAISED_ALPHA, SPLIT_FAILED_HIGH, SPLIT_STOPPED };

// Idle threads help with the node's remaining moves; *value is the split's result.
[[gnu::always_inline]] inline int split_remaining_moves(SearchContext* context, int alpha, int beta, int wtm, int depth,
                                                        int ply, int threat, int recapture_done, int* value) {
  context->split_arguments = {alpha, beta, alpha, wtm, depth, ply, threat, recapture_done};
  if (!split_search(context)) return SPLIT_NOT_DONE;
  if (search_stopped(context)) return SPLIT_STOPPED;
  if (context->thread_index == 0) poll_time_and_input(context, ply, false);
  *value = context->split_value;
  if (*value <= alpha) return SPLIT_NO_BETTER;
  if (*value >= beta) {
    // After a split, current_move at this ply must hold the move that failed high, as history and
    // killers are credited from it.
    update_history_and_killers(context, ply, depth, wtm, context->current_move[ply]);
    store_transposition_entry(context, ply, depth, wtm, ENTRY_LOWER_BOUND, *value, threat);
    context->statistics[STAT_FAIL_HIGH]++;
    return SPLIT_FAILED_HIGH;
  }
  return SPLIT_RAISED_ALPHA;
}

// After the last move: mate or stalemate without a legal move; else the bound,
// or the exact score with its line and its move credited.
[[gnu::always_inline]] inline int finish_node(SearchContext* context, int alpha, int alpha_on_entry, int beta, int wtm,
                                              int depth, int ply, int moves, int threat) {
  // Only legal moves are counted, so zero means mate if the king is attacked and stalemate if not.
  if (moves == 0) {
    int value = square_under_attack(context, king_square(context, wtm), !wtm) ? mated_at_ply(ply)
                                                                              : game.draw_value_by_side[wtm];
    if (alpha <= value && value < beta) write_terminal_line(context, ply, LINE_NORMAL);
    return value;
  }
  // No move raised alpha, so the true score is at most alpha and there is neither a line to back
  // up nor a move to credit.
  if (alpha == alpha_on_entry) {
    store_transposition_entry(context, ply, depth, wtm, ENTRY_UPPER_BOUND, alpha, threat);
    return alpha;
  }
  back_up_line(context, ply);
  // The best move comes from the line, because current_move has been overwritten by the moves
  // tried later.
  update_history_and_killers(context, ply, depth, wtm, context->pv[ply].path[ply]);
  store_transposition_entry(context, ply, depth, wtm, ENTRY_EXACT, alpha, threat);
  return alpha;
}

}  // namespace

// null_allowed is 0 right after a pass, and recapture_done is 1 when the move into the node was
// extended as a recapture. A fail high can return more than beta; a fail low returns alpha.
int search_interior_node(SearchContext* context, int alpha, int beta, int wtm, int depth, int ply, int null_allowed,
                         int recapture_done) {
  int value;
  if (settled_on_entry(context, beta, wtm, ply, &value)) return value;
  int threat = 0;
  if (settled_by_table(context, ply, depth, wtm, &alpha, &beta, &threat, &null_allowed, &value)) return value;
  if (settled_by_tablebase(context, beta, wtm, ply, threat, &value)) return value;

  // The child after a pass reads this flag, and no move is made there that would set it.
  context->in_check[ply + 1] = 0;
  // Taken after the table probe, which may have raised alpha. Compared with the older value, such
  // a rise would look like a new best move although no line exists for it.
  const int alpha_on_entry = alpha;
  context->move_list_bounds[ply + 1] = context->move_list_bounds[ply];
  if (null_allowed && settled_by_null_move(context, beta, wtm, depth, ply, &threat, &value)) return value;

  context->next_status[ply].phase = PHASE_STORED_MOVE;
  // This runs only on the principal line, where a good first move matters most.
  if (context->hash_move[ply] == 0 && null_allowed && depth >= SHALLOWER_SEARCH_MIN_DEPTH &&
      is_principal_window(alpha, beta, ply) && !find_move_by_shallower_search(context, alpha, beta, wtm, depth, ply))
    return 0;

  BoardState& position = context->position;
  const bool in_check = context->in_check[ply];
  int moves = 0;
  for (;;) {
    int phase = in_check ? choose_next_escape_move(context, ply, wtm) : choose_next_move_staged(context, ply, wtm);
    context->move_phase[ply] = int8_t(phase);
    if (phase == PHASE_NONE) break;
    PackedMove move = context->current_move[ply];
    apply_move(context, ply, move, wtm);
    prefetch_bucket(table_key(context, !wtm));
    if (position.pawn_hash_key != context->saved_pawn_hash_keys[ply]) prefetch_pawn_slot(position.pawn_hash_key);
    // Moves from the normal picker may leave the own king attacked and are tested here, while
    // escape moves are taken as legal. A rejected move counts as a node but not in moves, so it
    // cannot hide a mate or stalemate.
    if (!in_check && square_under_attack(context, king_square(context, wtm), !wtm)) {
      count_node(context);
      retract_move(context, ply, move, wtm);
      continue;
    }
    int child_recapture = 0;
    bool gives_check = false;
    // The picker has filled the list by now, so the distance between the bounds is the number of
    // escapes.
    const bool one_reply = moves == 0 && in_check &&
                           context->move_list_bounds[ply + 1] - context->move_list_bounds[ply] == 1;
    int extension = extend_interior_move(context, ply, wtm, move, threat, recapture_done, one_reply, &gives_check,
                                         &child_recapture);
    const int next_depth = depth - PLY_UNITS + extension;
    // A checking move gets a full node even when its depth has run out, because the capture search
    // has no escapes from check.
    const bool full_search = next_depth >= PLY_UNITS || gives_check;
    auto search_child = [&](int a, int b) {
      return full_search ? -search_interior_node(context, -b, -a, !wtm, next_depth, ply + 1, 1, child_recapture)
                         : -search_captures_only(context, -b, -a, !wtm, ply + 1);
    };
    if (moves == 0) {
      value = search_child(alpha, beta);
    } else {
      // With a window of 20 to 80, later moves are first searched from 20 to 21. A score of 35
      // calls for a second search with the whole window; a score of 80 or more already fails high.
      value = search_child(alpha, alpha + 1);
      if (value > alpha && value < beta && !search_stopped(context)) value = search_child(alpha, beta);
    }
    retract_move(context, ply, move, wtm);
    if (search_stopped(context)) return 0;
    if (value >= beta) {
      update_history_and_killers(context, ply, depth, wtm, move);
      store_transposition_entry(context, ply, depth, wtm, ENTRY_LOWER_BOUND, value, threat);
      context->statistics[STAT_FAIL_HIGH]++;
      if (moves == 0) context->statistics[STAT_FAIL_HIGH_FIRST]++;
      return value;
    }
    if (value > alpha) alpha = value;
    moves++;

    // At least one legal move has been searched by now, so the helpers start with a bound from
    // this node.
    if (idle_threads > 0 && depth >= options.smpmin) {
      int outcome = split_remaining_moves(context, alpha, beta, wtm, depth, ply, threat, recapture_done, &value);
      if (outcome == SPLIT_STOPPED) return 0;
      if (outcome == SPLIT_FAILED_HIGH) return value;
      if (outcome == SPLIT_RAISED_ALPHA) {
        alpha = value;
        break;
      }
    }
  }
  return finish_node(context, alpha, alpha_on_entry, beta, wtm, depth, ply, moves, threat);
}

namespace {

// A root move just made, checks and pushes to the seventh extended: the first
// move with the whole window, the others with a null window first.
int search_made_root_move(SearchContext* context, int alpha, int beta, int wtm, int depth, PackedMove move,
                          bool first) {
  int extension = 0;
  bool gives_check = square_under_attack(context, king_square(context, !wtm), wtm);
  // The root has no extend_interior_move call, so the child's check flag is set here.
  context->in_check[2] = gives_check;
  if (gives_check) extension = options.extend_check;
  if (is_pawn_push_to_seventh(move)) extension += options.extend_pawn_push;
  extension = std::min(extension, PLY_UNITS);
  int next_depth = depth - PLY_UNITS + extension;
  auto search_child = [&](int a, int b) {
    return next_depth >= PLY_UNITS ? -search_interior_node(context, -b, -a, !wtm, next_depth, 2, 1, 0)
                                   : -search_captures_only(context, -b, -a, !wtm, 2);
  };
  if (first) return search_child(alpha, beta);
  int value = search_child(alpha, alpha + 1);
  if (value > alpha && value < beta && !stop_flags.stop_all_searches) value = search_child(alpha, beta);
  return value;
}

// Idle threads help with the remaining root moves; *value is the split's result.
int split_remaining_root_moves(SearchContext* context, int alpha, int beta, int wtm, int depth, int* value) {
  // The root is ply 1 and passes on neither a mate threat nor a recapture.
  context->split_arguments = {alpha, beta, alpha, wtm, depth, 1, 0, 0};
  if (!split_search(context)) return SPLIT_NOT_DONE;
  if (search_stopped(context)) return SPLIT_STOPPED;
  if (context->thread_index == 0) poll_time_and_input(context, 1, false);
  *value = context->split_value;
  if (*value >= beta) {
    update_history_and_killers(context, 1, depth, wtm, context->current_move[1]);
    context->statistics[STAT_FAIL_HIGH]++;
    return SPLIT_FAILED_HIGH;
  }
  return *value > alpha ? SPLIT_RAISED_ALPHA : SPLIT_NO_BETTER;
}

// No legal move at the root: mate or stalemate, with an empty line.
int score_root_without_moves(SearchContext* context, int alpha, int beta, int wtm) {
  int value = context->in_check[1] ? MATED_AT_ROOT : game.draw_value_by_side[wtm];
  if (alpha <= value && value < beta) {
    // No move is made here, so the best-move bookkeeping must not unmake one.
    PrincipalLine& line = context->pv[1];
    // A length of 0 marks a line without any move.
    line.pathl = 0;
    line.end_kind = LINE_NORMAL;
    line.pathd = uint8_t(driver.iteration_depth);
    context->pv[0] = line;
    main_context().pv[0] = line;
    if (context->nodes > u64(options.noise) || value < -MATE_THRESHOLD) driver.noise_passed = 1;
  }
  return value;
}

}  // namespace

// Every way out unmakes the current root move first. A return of 0 after a stop or time-out is not
// a score.
int search_root_position(SearchContext* context, int alpha, int beta, int wtm, int depth) {
  context->in_check[1] = square_under_attack(context, king_square(context, wtm), !wtm);
  context->in_check[2] = 0;
  context->next_status[1].phase = PHASE_ROOT_LIST;
  bool first = true;
  for (;;) {
    // Zero does not only mean an exhausted list: time running out, a forced move or a first move
    // that failed low end the loop as well.
    int phase = select_unsearched_root_move(context, context, wtm);
    context->move_phase[1] = int8_t(phase);
    if (phase == PHASE_NONE) break;
    PackedMove move = context->current_move[1];
    u64 nodes_before = context->nodes;
    apply_move(context, 1, move, wtm);
    int value = search_made_root_move(context, alpha, beta, wtm, depth, move, first);
    first = false;
    if (stop_flags.stop_all_searches) {
      retract_move(context, 1, move, wtm);
      return alpha;
    }
    // Only the nodes of this move are credited: a counter going from 5000 to 7000 stores 2000.
    credit_root_move_nodes(move, context->nodes - nodes_before);
    if (value > alpha) {
      // With the move still made: the new best line is printed from it.
      acquire_lock(root_lock);
      record_new_root_best(context, value, beta);
      release_lock(root_lock);
      if (value >= beta) {
        driver.root_best_value = alpha;
        update_history_and_killers(context, 1, depth, wtm, move);
        retract_move(context, 1, move, wtm);
        return value;
      }
      alpha = value;
    }
    // Must be set before the next pick, since select_unsearched_root_move compares it with the
    // root alpha to detect a first move that failed low.
    driver.root_best_value = alpha;
    retract_move(context, 1, move, wtm);

    if (options.smproot && idle_threads > 0 && root_split_allowed()) {
      int outcome = split_remaining_root_moves(context, alpha, beta, wtm, depth, &value);
      if (outcome == SPLIT_STOPPED) return 0;
      if (outcome == SPLIT_FAILED_HIGH) return value;
      if (outcome == SPLIT_RAISED_ALPHA) {
        alpha = value;
        break;
      }
    }
  }
  if (stop_flags.stop_all_searches || driver.time_abort_count) return 0;
  // Still true only if no move was handed out, and a stop or time-out has been ruled out just
  // above.
  if (first) return score_root_without_moves(context, alpha, beta, wtm);
  update_history_and_killers(context, 1, depth, wtm, context->pv[1].path[1]);
  return alpha;
}

int search_captures_only(SearchContext* context, int alpha, int beta, int wtm, int ply) {
  if (ply >= MAX_PLY) return beta;
  const BoardState& position = context->position;
  count_node(context);
  if (--context->nodes_until_check <= 0 && capture_search_watches_time.load(std::memory_order_relaxed))
    stop_capture_search_out_of_time(context);
  context->move_list_bounds[ply + 1] = context->move_list_bounds[ply];
  const int alpha_on_entry = alpha;

  // The side to move may decline every capture, so the static score serves as a lower bound and
  // can end the node at once.
  int stand_pat = score_position(context, ply, wtm, alpha, beta);
  if (stand_pat > alpha) {
    if (stand_pat >= beta) return stand_pat;
    alpha = stand_pat;
    // An empty line for this node: if no capture does better, back_up_line passes up just the move
    // that led here.
    PrincipalLine& line = context->pv[ply];
    line.pathl = uint8_t(ply - 1);
    line.end_kind = LINE_NORMAL;
    line.pathd = uint8_t(driver.iteration_depth);
  }

  PackedMove* start = context->move_list_bounds[ply];
  PackedMove* end = produce_capture_moves(context, ply, wtm, start);
  const int material = wtm ? position.material_evaluation : -position.material_evaluation;
  // The least gain that could still lift the score to alpha. With alpha 100, a gap of 50 and
  // material at -300 it is 350, so winning 300 is too little and winning 500 is enough.
  const int threshold = alpha - __atomic_load_n(&search_globals.max_positional_gap, __ATOMIC_RELAXED) - material;
  const int opponent_pieces = wtm ? position.black_pieces : position.white_pieces;
  // One key array serves all plies of the context and the recursion overwrites it, so sorting must
  // be finished before the first capture is searched.
  int32_t* keys = context->sort_keys;
  int kept = 0;
  for (PackedMove* m = start; m < end && kept < MAX_MOVES_PER_PLY; m++) {
    PackedMove move = *m;
    int victim = kind_value(move_captured(move));
    int gain = victim + kind_value(move_promotion(move));
    // Hopeless captures go, unless they leave the opponent almost without pieces.
    if (gain < threshold && !(opponent_pieces <= 12 && opponent_pieces * 100 - victim <= 300)) continue;
    // Captures are made below without a legality test; the reply that could take the king exposes
    // an illegal one. Returning beta makes the parent reject its move.
    if (move_captured(move) == PIECE_KING) return beta;  // the move into this node was illegal
    int mover = kind_value(move_piece(move));
    int key;
    // Taking a dearer piece cannot lose material, so the exchange estimate is skipped. An even
    // trade skips it only when no gain is needed to reach alpha.
    if (mover < victim || (mover == victim && threshold <= 0)) {
      key = victim;
    } else {
      key = estimate_exchange_gain(context, move_from(move), move_to(move), wtm);
      if (key < 0) continue;
    }
    // Kept moves are packed into the same list; kept never passes the read position, so no unread
    // move is overwritten.
    start[kept] = move;
    keys[kept] = key;
    kept++;
  }
  context->move_list_bounds[ply + 1] = start + kept;
  // Sorts both arrays together, highest key first, until a pass makes no swap. Equal keys keep
  // their order because the comparison is strict.
  for (bool exchanged = kept > 1; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < kept; i++)
      if (keys[i] < keys[i + 1]) {
        std::swap(keys[i], keys[i + 1]);
        std::swap(start[i], start[i + 1]);
        exchanged = true;
      }
  }

  for (int i = 0; i < kept; i++) {
    PackedMove move = start[i];
    context->current_move[ply] = move;
    apply_move(context, ply, move, wtm);
    if (position.pawn_hash_key != context->saved_pawn_hash_keys[ply]) prefetch_pawn_slot(position.pawn_hash_key);
    int value = -search_captures_only(context, -beta, -alpha, !wtm, ply + 1);
    retract_move(context, ply, move, wtm);
    if (value > alpha) {
      if (value >= beta) return value;
      alpha = value;
    }
    if (context->stop.load(std::memory_order_relaxed)) return 0;
  }
  // True after a better capture or after the static score alone raised alpha; in both cases
  // pv[ply] holds a line that belongs to this node.
  if (alpha != alpha_on_entry) back_up_line(context, ply);
  return alpha;
}
