#include "search/move_picker.h"

#include <climits>
#include <cstdio>

#include "board/make_move.h"
#include "board/movegen.h"
#include "board/output.h"
#include "board/tables.h"
#include "core/state.h"
#include "search/exchange.h"

int32_t history_table[2][4096];

namespace {

// Hands out the table's move first when it fits the position; a move that does
// not fit (a key collision) is reported and the stages go on without it.
bool offer_stored_move(SearchContext* context, int ply, int wtm) {
  PackedMove stored = context->hash_move[ply];
  if (!stored) return false;
  // Set before the test, so after a rejected move the slot holds that move until a later stage
  // overwrites it.
  context->current_move[ply] = stored;
  if (confirm_stored_move_fits(context, ply, wtm, stored)) return true;
  write_output_masked(DISPLAY_GENERAL, "bad move from hash table, ply=%d\n", ply);
  return false;
}

// Stable insertion sort of the list and its keys, largest key first.
void sort_by_key(PackedMove* list, int32_t* keys, int count) {
  for (int i = 1; i < count; i++) {
    PackedMove move = list[i];
    int32_t key = keys[i];
    int j = i - 1;
    // The strict comparison keeps equal keys in generated order: keys 3, 5, 3 become 5, 3, 3
    // without swapping the two 3s.
    for (; j >= 0 && keys[j] < key; j--) {
      list[j + 1] = list[j];
      keys[j + 1] = keys[j];
    }
    list[j + 1] = move;
    keys[j + 1] = key;
  }
}

// The first move with the largest history value above zero; nullptr when none.
PackedMove* find_best_by_history(PackedMove* begin, PackedMove* end, int wtm) {
  // Starting from zero means a move without history is not returned here; it waits for the
  // leftover stage. Zero entries in the list are moves already handed out or struck.
  PackedMove* best = nullptr;
  int32_t best_value = 0;
  for (PackedMove* m = begin; m < end; m++) {
    if (*m == 0) continue;
    int32_t value = __atomic_load_n(&history_entry(wtm, *m), __ATOMIC_RELAXED);
    if (value > best_value) {
      best_value = value;
      best = m;
    }
  }
  return best;
}

// Once the end is reached, status.next stays there, so further calls keep returning nullptr.
PackedMove* hand_out_leftover(SearchContext* context, int ply) {
  NextStatus& status = context->next_status[ply];
  PackedMove* end = context->move_list_bounds[ply + 1];
  while (status.next < end && *status.next == 0) status.next++;
  return status.next < end ? status.next++ : nullptr;
}

bool path_is_empty(const BoardState& p, int from, int to) {
  u64 between = obstructed[from][to];
  // The direction test rejects squares that share no line, for which an empty intersection proves
  // nothing.
  return (between & (p.white_occupied | p.black_occupied)) == 0 && square_direction[from][to] != 0;
}

}  // namespace

void add_history_credit(int wtm, PackedMove move, int depth) {
  // Threads share the table: relaxed words, and a lost update only weakens ordering.
  int32_t& entry = history_entry(wtm, move);
  // The sum is taken in 64 bits so that overflow shows before the store: 2147483600 plus 10 * 10
  // exceeds INT32_MAX, and INT32_MAX is stored.
  int64_t raised = int64_t(__atomic_load_n(&entry, __ATOMIC_RELAXED)) + int64_t(depth) * depth;
  __atomic_store_n(&entry, raised > INT32_MAX ? INT32_MAX : int32_t(raised), __ATOMIC_RELAXED);
}

void update_history_and_killers(SearchContext* context, int ply, int depth, int wtm, PackedMove move) {
  if (move == 0 || !move_is_quiet(move)) return;
  add_history_credit(wtm, move, depth);
  // The newest killer goes first and the old first moves down: A, B with C becomes C, A. A repeat
  // of the first changes nothing, so it cannot fill both slots and push out the other killer.
  if (context->killers[ply][0] != move) {
    context->killers[ply][1] = context->killers[ply][0];
    context->killers[ply][0] = move;
  }
}

int confirm_stored_move_fits(SearchContext* context, int ply, int wtm, PackedMove move) {
  const BoardState& p = context->position;
  int from = move_from(move), to = move_to(move), piece = move_piece(move), captured = move_captured(move);
  if (piece == 0 || from == to) return 0;
  int own = p.board[from];
  if (wtm ? own != piece : own != -piece) return 0;
  int forward = wtm ? 8 : -8;
  int target = p.board[to];
  switch (piece) {
    case PIECE_PAWN: {
      int last_rank = wtm ? 7 : 0;
      // A promotion kind must match whether the pawn arrives on the last rank.
      if ((rank_of(to) == last_rank) != (move_promotion(move) != 0)) return 0;
      if (to - from == forward) return captured == 0 && target == 0;
      if (to - from == 2 * forward)
        return captured == 0 && rank_of(from) == (wtm ? 1 : 6) && target == 0 && p.board[from + forward] == 0;
      int df = file_of(to) - file_of(from);
      if (rank_of(to) - rank_of(from) != (wtm ? 1 : -1) || (df != 1 && df != -1) || captured == 0) return 0;
      if (target == 0 && p.board[to - forward] == (wtm ? -PIECE_PAWN : PIECE_PAWN) && captured == PIECE_PAWN)
        return context->ply_state[ply].ep_target == to;
      break;
    }
    case PIECE_KNIGHT:
      if (!(knight_attacks[from] & square_bit(to))) return 0;
      break;
    case PIECE_KING: {
      int distance = to - from;
      if (distance == 2 || distance == -2) {
        int home = wtm ? 4 : 60;
        int rights = wtm ? context->ply_state[ply].white_castling : context->ply_state[ply].black_castling;
        if (from != home || rights <= 0 || captured != 0) return 0;
        int enemy = wtm ? BLACK : WHITE;
        if (distance == -2) {
          if (!(rights & 2) || p.board[home - 1] || p.board[home - 2] || p.board[home - 3]) return 0;
          return !square_under_attack(context, home, enemy) && !square_under_attack(context, home - 1, enemy) &&
                 !square_under_attack(context, home - 2, enemy);
        }
        if (!(rights & 1) || p.board[home + 1] || p.board[home + 2]) return 0;
        return !square_under_attack(context, home, enemy) && !square_under_attack(context, home + 1, enemy) &&
               !square_under_attack(context, home + 2, enemy);
      }
      if (!(king_attacks[from] & square_bit(to))) return 0;
      break;
    }
    case PIECE_BISHOP:
    case PIECE_ROOK:
    case PIECE_QUEEN: {
      int direction = square_direction[from][to];
      bool diagonal = direction == 7 || direction == -7 || direction == 9 || direction == -9;
      if (direction == 0 || (piece == PIECE_BISHOP && !diagonal) || (piece == PIECE_ROOK && diagonal)) return 0;
      if (!path_is_empty(p, from, to)) return 0;
      break;
    }
    default: return 0;
  }
  if (piece != PIECE_PAWN && move_promotion(move) != 0) return 0;
  // Destination rule: exactly the captured kind the move carries, never a king.
  if (captured == PIECE_KING) return 0;
  if (captured == 0) return target == 0;
  return target == (wtm ? -captured : captured);
}

namespace {

// The staged picker's two list-building steps. Forced inline: the picker runs
// for every move of the search and stays one body, as fast as written out.

// Sort keys for the moves at start: the gain by value where the victim is worth
// more than the mover, else the exchange estimate. The stored move is struck
// out (and, in the capture stage, no longer offered later). Returns how many
// moves do not lose material.
template <bool forget_stored_move>
[[gnu::always_inline]] inline int key_moves_by_gain(SearchContext* context, int ply, int wtm, PackedMove* start,
                                                    int count) {
  int32_t* keys = context->sort_keys;
  int good = 0;
  for (int i = 0; i < count; i++) {
    PackedMove move = start[i];
    int mover = kind_value(move_piece(move)), victim = kind_value(move_captured(move));
    if (move == context->hash_move[ply]) {
      keys[i] = -999999;
      start[i] = 0;
      if (forget_stored_move) context->hash_move[ply] = 0;
    } else if (mover < victim) {
      keys[i] = victim - mover;
      good++;
    } else {
      keys[i] = estimate_exchange_gain(context, move_from(move), move_to(move), wtm);
      if (keys[i] >= 0) good++;
    }
  }
  sort_by_key(start, keys, count);
  return good;
}

// The captures, ordered: the good ones (winning by value or by the exchange
// estimate) counted for the good-capture stage; the stored move struck out.
[[gnu::always_inline]] inline void order_captures(SearchContext* context, int ply, int wtm, NextStatus& status) {
  PackedMove* start = context->move_list_bounds[ply];
  PackedMove* end = produce_capture_moves(context, ply, wtm, start);
  context->move_list_bounds[ply + 1] = end;
  int count = int(end - start);
  if (count > MAX_MOVES_PER_PLY) count = MAX_MOVES_PER_PLY;
  status.count = key_moves_by_gain<true>(context, ply, wtm, start, count);
  status.next = start;
}

// The quiet moves after the captures, with the stored move and the killers the
// killer stages could hand out struck from the list.
[[gnu::always_inline]] inline void produce_quiet_stage(SearchContext* context, int ply, int wtm) {
  context->move_list_bounds[ply + 1] = produce_quiet_moves(context, ply, wtm, context->move_list_bounds[ply + 1]);
  PackedMove* start = context->move_list_bounds[ply];
  PackedMove* end = context->move_list_bounds[ply + 1];
  PackedMove hash = context->hash_move[ply], first = context->killers[ply][0], second = context->killers[ply][1];
  if (!move_is_quiet(first)) first = 0;
  if (!move_is_quiet(second)) second = 0;
  for (PackedMove* m = start; m < end; m++)
    if (*m == hash || *m == first || *m == second) *m = 0;
}

}  // namespace

int choose_next_move_staged(SearchContext* context, int ply, int wtm) {
  NextStatus& status = context->next_status[ply];
  switch (status.phase) {
    case PHASE_STORED_MOVE:
      status.phase = PHASE_MAKE_CAPTURES;
      if (offer_stored_move(context, ply, wtm)) return PHASE_STORED_MOVE;
      [[fallthrough]];
    case PHASE_MAKE_CAPTURES:
      status.phase = PHASE_GOOD_CAPTURES;
      order_captures(context, ply, wtm, status);
      [[fallthrough]];
    case PHASE_GOOD_CAPTURES:
      if (status.count > 0) {
        context->current_move[ply] = *status.next;
        *status.next++ = 0;
        if (--status.count == 0) status.phase = PHASE_FIRST_KILLER;
        return PHASE_GOOD_CAPTURES;
      }
      status.phase = PHASE_FIRST_KILLER;
      [[fallthrough]];
    case PHASE_FIRST_KILLER: {
      // Killers are quiet moves; a capture here would repeat one of the capture stages.
      PackedMove killer = context->killers[ply][0];
      if (killer != context->hash_move[ply] && move_is_quiet(killer) &&
          confirm_stored_move_fits(context, ply, wtm, killer)) {
        context->current_move[ply] = killer;
        status.phase = PHASE_SECOND_KILLER;
        return PHASE_FIRST_KILLER;
      }
    }
      [[fallthrough]];
    case PHASE_SECOND_KILLER: {
      PackedMove killer = context->killers[ply][1];
      // A split record's copied killers could repeat; never hand one move out twice.
      if (killer != context->hash_move[ply] && killer != context->killers[ply][0] && move_is_quiet(killer) &&
          confirm_stored_move_fits(context, ply, wtm, killer)) {
        context->current_move[ply] = killer;
        status.phase = PHASE_MAKE_QUIET;
        return PHASE_SECOND_KILLER;
      }
      status.phase = PHASE_MAKE_QUIET;
    }
      [[fallthrough]];
    case PHASE_MAKE_QUIET: {
      produce_quiet_stage(context, ply, wtm);
      // Best by history; the stage is never stored.
      status.count = 1;
      status.phase = PHASE_MORE_HISTORY;
      PackedMove* start = context->move_list_bounds[ply];
      if (PackedMove* best = find_best_by_history(start, context->move_list_bounds[ply + 1], wtm)) {
        context->current_move[ply] = *best;
        *best = 0;
        return PHASE_BEST_HISTORY;
      }
      status.phase = PHASE_LEFTOVER;
      status.next = start;
      break;
    }
    case PHASE_MORE_HISTORY: {
      PackedMove* start = context->move_list_bounds[ply];
      if (PackedMove* best = find_best_by_history(start, context->move_list_bounds[ply + 1], wtm)) {
        context->current_move[ply] = *best;
        *best = 0;
        if (++status.count > 3) {
          status.phase = PHASE_LEFTOVER;
          status.next = start;
        }
        return PHASE_MORE_HISTORY;
      }
      status.phase = PHASE_LEFTOVER;
      status.next = start;
      break;
    }
    case PHASE_LEFTOVER: break;
    default:
      write_output_masked(DISPLAY_ALWAYS, "oops!  next_status.phase is bad! [normal %d]\n", status.phase);
      return PHASE_NONE;
  }
  if (PackedMove* move = hand_out_leftover(context, ply)) {
    context->current_move[ply] = *move;
    *move = 0;
    return PHASE_LEFTOVER;
  }
  return PHASE_NONE;
}

int choose_next_escape_move(SearchContext* context, int ply, int wtm) {
  NextStatus& status = context->next_status[ply];
  switch (status.phase) {
    case PHASE_STORED_MOVE:
      context->move_list_bounds[ply + 1] = produce_check_escapes(context, ply, wtm, context->move_list_bounds[ply]);
      if (context->hash_move[ply]) {
        status.phase = PHASE_ESCAPES;
        if (offer_stored_move(context, ply, wtm)) return PHASE_STORED_MOVE;
      }
      [[fallthrough]];
    case PHASE_ESCAPES: {
      status.phase = PHASE_LEFTOVER;
      PackedMove* start = context->move_list_bounds[ply];
      int count = int(context->move_list_bounds[ply + 1] - start);
      if (count > MAX_MOVES_PER_PLY) count = MAX_MOVES_PER_PLY;
      key_moves_by_gain<false>(context, ply, wtm, start, count);
      status.next = start;
    }
      [[fallthrough]];
    case PHASE_LEFTOVER: {
      PackedMove* end = context->move_list_bounds[ply + 1];
      while (status.next < end && *status.next == 0) status.next++;
      if (status.next >= end) return PHASE_NONE;
      context->current_move[ply] = *status.next++;
      return PHASE_LEFTOVER;
    }
    default: std::printf("oops!  next_status.phase is bad! [evasion %d]\n", status.phase); return PHASE_NONE;
  }
}
