/*
 * Generates moves from bitboards in templates on the side, so White and Black share one body and
 * the public functions only pick the instance from wtm. Out of check, the capture generator
 * followed by the quiet one yields each pseudo-legal move once; whether the king is left attacked
 * shows only after apply_move, as in confirm_move_is_legal. In check, the escape generator does
 * that work beforehand with pin and attack tests, so its moves need no trial. The men come from
 * context->position and the en-passant target and castling rights from ply_state[ply], so the two
 * must describe the same moment.
 */
#include "board/movegen.h"

#include "board/make_move.h"
#include "board/tables.h"

namespace {

// White walks its men and targets from the highest square down, Black from the
// lowest up; the search's move ordering keeps this order among equal keys.
template <int side>
inline int take_next_square(u64& set) {
  // The set must not be empty; callers loop while it is nonzero. The highest square is the lowest
  // set bit (h8, square 63, is bit 0), so set & (set - 1) removes exactly the square returned.
  if (side) {
    int s = highest_square_in_set(set);
    set &= set - 1;
    return s;
  }
  // For Black the square taken is the highest set bit, which that trick would not clear, so it
  // goes out by its own mask.
  int s = lowest_square_in_set(set);
  set ^= square_bit(s);
  return s;
}

// Pawn steps as set shifts: square s sits at bit 63 - s, so moving up the
// board shifts right.
template <int side>
inline u64 shift_forward(u64 set, int steps) {
  return side ? set >> steps : set << steps;
}
template <int side>
constexpr int FORWARD = side ? 8 : -8;
// Captures toward file a (White +7, Black -9) and toward file h (White +9, Black -7).
template <int side>
constexpr int TOWARD_A = side ? 7 : -9;
template <int side>
constexpr int TOWARD_H = side ? 9 : -7;

// The edge file is masked off before the shift, or a pawn would wrap round the board: a White pawn
// on a2 (8) plus 7 would land on h2 (15).
template <int side>
inline u64 captures_toward_a(u64 pawns) {
  return side ? (pawns & not_file_a) >> 7 : (pawns & not_file_a) << 9;
}
template <int side>
inline u64 captures_toward_h(u64 pawns) {
  return side ? (pawns & not_file_h) >> 9 : (pawns & not_file_h) << 7;
}

// Drops the colour sign. An empty square gives 0, which is also the captured field of a quiet
// move, so add_targets serves captures and quiet moves alike.
inline int kind_on(const BoardState& p, int s) { return p.board[s] < 0 ? -p.board[s] : p.board[s]; }

template <int side>
inline u64 own_men(const BoardState& p) {
  return side ? p.white_occupied : p.black_occupied;
}
template <int side>
inline u64 enemy_men(const BoardState& p) {
  return side ? p.black_occupied : p.white_occupied;
}

template <int side>
inline PackedMove* add_targets(const BoardState& p, int from, int kind, u64 targets, PackedMove* list) {
  while (targets) {
    int to = take_next_square<side>(targets);
    *list++ = make_move(from, to, kind, kind_on(p, to));
  }
  return list;
}

// Knights, bishops, rooks, queens and the king onto `allowed`, in that order.
template <int side>
PackedMove* add_piece_moves(const BoardState& p, u64 allowed, PackedMove* list) {
  u64 men = side ? p.w_knight : p.b_knight;
  while (men) {
    int from = take_next_square<side>(men);
    list = add_targets<side>(p, from, PIECE_KNIGHT, knight_attacks[from] & allowed, list);
  }
  men = side ? p.w_bishop : p.b_bishop;
  while (men) {
    int from = take_next_square<side>(men);
    list = add_targets<side>(p, from, PIECE_BISHOP, attacks_bishop(p, from) & allowed, list);
  }
  men = side ? p.w_rook : p.b_rook;
  while (men) {
    int from = take_next_square<side>(men);
    list = add_targets<side>(p, from, PIECE_ROOK, attacks_rook(p, from) & allowed, list);
  }
  men = side ? p.w_queen : p.b_queen;
  while (men) {
    int from = take_next_square<side>(men);
    list = add_targets<side>(p, from, PIECE_QUEEN, attacks_queen(p, from) & allowed, list);
  }
  // King steps go in without asking whether the target is attacked; that is left to the test after
  // apply_move.
  int king = side ? p.white_king : p.black_king;
  return add_targets<side>(p, king, PIECE_KING, king_attacks[king] & allowed, list);
}

// Only target squares are known here, so the origin is worked back from the step: a White double
// step to e4 (28) with delta 16 started on e2 (12).
template <int side>
PackedMove* add_pawn_targets(u64 targets, int delta, int captured, int promotion, PackedMove* list) {
  while (targets) {
    int to = take_next_square<side>(targets);
    *list++ = make_move(to - delta, to, PIECE_PAWN, captured, promotion);
  }
  return list;
}

template <int side>
PackedMove* captures_for_side(SearchContext* context, int ply, PackedMove* list) {
  const BoardState& p = context->position;
  const u64 enemy = enemy_men<side>(p);
  const u64 empty = ~(p.white_occupied | p.black_occupied);
  const u64 last_rank = side ? rank_8_mask : rank_1_mask;
  const u64 pawns = side ? p.w_pawn : p.b_pawn;
  list = add_piece_moves<side>(p, enemy, list);

  // A push that makes a queen is listed with the captures although it takes nothing.
  // quiet_for_side adds only the rook, bishop and knight promotions, so the two lists do not
  // overlap; a change here needs its counterpart there.
  list = add_pawn_targets<side>(shift_forward<side>(pawns, 8) & empty & last_rank, FORWARD<side>, 0, PIECE_QUEEN, list);
  // 0 stands for no target, which costs nothing because square 0 is a1 and no pawn can be taken en
  // passant there.
  const int ep = context->ply_state[ply].ep_target;
  const u64 targets = enemy | (ep ? square_mask[ep] : 0);
  for (int direction = 0; direction < 2; direction++) {
    u64 to_set = (direction ? captures_toward_h<side>(pawns) : captures_toward_a<side>(pawns)) & targets;
    int delta = direction ? TOWARD_H<side> : TOWARD_A<side>;
    while (to_set) {
      int to = take_next_square<side>(to_set);
      // The en-passant square is the only empty one that can be in to_set, and the man taken there
      // is a pawn standing on another square.
      int captured = p.board[to] ? kind_on(p, to) : PIECE_PAWN;
      int promotion = (square_mask[to] & last_rank) ? PIECE_QUEEN : 0;
      *list++ = make_move(to - delta, to, PIECE_PAWN, captured, promotion);
    }
  }
  return list;
}

template <int side>
PackedMove* quiet_for_side(SearchContext* context, int ply, PackedMove* list) {
  constexpr int enemy_side = 1 - side;
  const BoardState& p = context->position;
  const u64 occupied = p.white_occupied | p.black_occupied;
  const u64 empty = ~occupied;
  const u64 last_rank = side ? rank_8_mask : rank_1_mask;
  const u64 pawns = side ? p.w_pawn : p.b_pawn;

  const int castling = side ? context->ply_state[ply].white_castling : context->ply_state[ply].black_castling;
  // Testing for more than 0 keeps negative values out, whose low bits could otherwise read as
  // rights: -1 & 1 is 1.
  if (castling > 0) {
    const int e = side ? 4 : 60;
    const u64 king_path = side ? castle_path_white_kingside : castle_path_black_kingside;
    const u64 queen_path = side ? castle_path_white_queenside : castle_path_black_queenside;
    // The king may not start on, cross or reach an attacked square. The cheap mask tests come
    // first so that the attack tests run only when the path is empty.
    if ((castling & 1) && !(occupied & king_path) && !square_under_attack(context, e, enemy_side) &&
        !square_under_attack(context, e + 1, enemy_side) && !square_under_attack(context, e + 2, enemy_side))
      *list++ = make_move(e, e + 2, PIECE_KING);
    // The path must be empty, but only the c, d and e squares are tested for attack, since the
    // king never crosses the b-file.
    if ((castling & 2) && !(occupied & queen_path) && !square_under_attack(context, e - 2, enemy_side) &&
        !square_under_attack(context, e - 1, enemy_side) && !square_under_attack(context, e, enemy_side))
      *list++ = make_move(e, e - 2, PIECE_KING);
  }

  list = add_piece_moves<side>(p, empty, list);

  const u64 single = shift_forward<side>(pawns, 8) & empty;
  // Going on from single makes both squares prove empty: e2 reaches e3, which lies on rank 3, and
  // then e4. A man on e3 has already removed the pawn from single.
  const u64 double_step = shift_forward<side>(single & (side ? rank_3_mask : rank_6_mask), 8) & empty;
  list = add_pawn_targets<side>(double_step, 2 * FORWARD<side>, 0, 0, list);

  u64 promotions = single & last_rank;
  while (promotions) {
    int to = take_next_square<side>(promotions);
    for (int kind : {PIECE_ROOK, PIECE_BISHOP, PIECE_KNIGHT})
      *list++ = make_move(to - FORWARD<side>, to, PIECE_PAWN, 0, kind);
  }
  list = add_pawn_targets<side>(single & ~last_rank, FORWARD<side>, 0, 0, list);

  // Captures on the last rank appear here only as underpromotions; the queen versions are already
  // in the capture list.
  const u64 enemy_last_rank = enemy_men<side>(p) & last_rank;
  for (int direction = 0; direction < 2; direction++) {
    u64 to_set = (direction ? captures_toward_h<side>(pawns) : captures_toward_a<side>(pawns)) & enemy_last_rank;
    int delta = direction ? TOWARD_H<side> : TOWARD_A<side>;
    while (to_set) {
      int to = take_next_square<side>(to_set);
      for (int kind : {PIECE_ROOK, PIECE_BISHOP, PIECE_KNIGHT})
        *list++ = make_move(to - delta, to, PIECE_PAWN, kind_on(p, to), kind);
    }
  }
  return list;
}

u64 ray_in_direction(int direction, int square) {
  switch (direction) {
    case 1: return ray_right[square];
    case -1: return ray_left[square];
    case 8: return ray_up[square];
    case -8: return ray_down[square];
    case 9: return ray_up_right[square];
    case 7: return ray_up_left[square];
    case -7: return ray_down_right[square];
    case -9: return ray_down_left[square];
    default: return 0;
  }
}

// The man on `square` is pinned to the king on `king` when its attacks along
// the one line joining them reach both that king and an enemy slider of the line.
int pinned_to_king(const BoardState& p, int side, int square, int king) {
  // The direction is used only by size, since a line is the same from either end. A man on no
  // common line with the king falls to the default and is not pinned.
  int direction = square_direction[king][square];
  u64 line, sliders;
  switch (direction < 0 ? -direction : direction) {
    case 1:
      // The table is indexed by the occupancy of the line, so the attacks stop at the first man on
      // each side. Seeing both king and slider therefore means nothing else stands between them.
      line = rank_attacks[square][rank_byte(p, square)];
      sliders = p.rooks_queens;
      break;
    case 8:
      line = file_attacks[square][file_byte(p, square)];
      sliders = p.rooks_queens;
      break;
    case 7:
      line = diag_attacks_rl45[square][diag_byte_rl45(p, square)];
      sliders = p.bishops_queens;
      break;
    case 9:
      line = diag_attacks_rr45[square][diag_byte_rr45(p, square)];
      sliders = p.bishops_queens;
      break;
    default: return 0;
  }
  u64 enemy = side ? p.black_occupied : p.white_occupied;
  return (line & square_mask[king]) && (line & sliders & enemy);
}

// While a single checker gives check, a pinned man can neither take it nor block it, because it
// may move only along its own pin line. Dropping such men outright therefore loses no legal
// escape.
template <int side>
u64 unpinned(const BoardState& p, u64 men, int king) {
  u64 free_men = men;
  while (men) {
    int s = take_next_square<side>(men);
    if (pinned_to_king(p, side, s, king)) free_men &= square_clear_mask[s];
  }
  return free_men;
}

template <int side>
PackedMove* escapes_for_side(SearchContext* context, int ply, PackedMove* list) {
  constexpr int enemy_side = 1 - side;
  const BoardState& p = context->position;
  const int king = side ? p.white_king : p.black_king;
  const u64 enemy = enemy_men<side>(p);
  const u64 empty = ~(p.white_occupied | p.black_occupied);
  const u64 last_rank = side ? rank_8_mask : rank_1_mask;

  u64 checkers = attackers_of_square(context, king) & enemy;
  int checker_count = 0, checker = 64, check_directions[2] = {0, 0};
  // Two checkers are enough to know that only the king can move. checker is overwritten on each
  // pass and is used further down only when there was just one.
  for (u64 set = checkers; set && checker_count < 2;) {
    checker = take_next_square<side>(set);
    // A pawn gets 0 because it does not attack through the king, so stepping straight away from it
    // must stay allowed.
    check_directions[checker_count++] = kind_on(p, checker) == PIECE_PAWN ? 0 : square_direction[checker][king];
  }

  u64 king_targets = king_attacks[king] & ~own_men<side>(p);
  while (king_targets) {
    int to = take_next_square<side>(king_targets);
    int step = square_direction[king][to];
    // The king still stands on the board and hides the square behind it from the attack test. With
    // a rook on e8 and the king on e4 the direction is -8, so the step to e3, also -8, has to be
    // refused here.
    if (step != check_directions[0] && step != check_directions[1] && !square_under_attack(context, to, enemy_side))
      *list++ = make_move(king, to, PIECE_KING, kind_on(p, to));
  }
  if (checker_count != 1) return list;

  u64 target = square_mask[checker];
  // Bit 4 is set in the bishop, rook and queen kinds only. Against those a man may also step
  // between; a knight or pawn can only be captured.
  if (kind_on(p, checker) & 4) target |= squares_between(check_directions[0], king, checker);

  static constexpr int piece_kinds[4] = {PIECE_KNIGHT, PIECE_BISHOP, PIECE_ROOK, PIECE_QUEEN};
  for (int kind : piece_kinds) {
    u64 men = kind == PIECE_KNIGHT   ? (side ? p.w_knight : p.b_knight)
              : kind == PIECE_BISHOP ? (side ? p.w_bishop : p.b_bishop)
              : kind == PIECE_ROOK   ? (side ? p.w_rook : p.b_rook)
                                     : (side ? p.w_queen : p.b_queen);
    men = unpinned<side>(p, men, king);
    while (men) {
      int from = take_next_square<side>(men);
      u64 attacks = kind == PIECE_KNIGHT   ? knight_attacks[from]
                    : kind == PIECE_BISHOP ? attacks_bishop(p, from)
                    : kind == PIECE_ROOK   ? attacks_rook(p, from)
                                           : attacks_queen(p, from);
      list = add_targets<side>(p, from, kind, attacks & target, list);
    }
  }

  const u64 pawns = unpinned<side>(p, side ? p.w_pawn : p.b_pawn, king);
  const u64 single = shift_forward<side>(pawns, 8) & empty;
  // target limits only the landing square. Applying it to single first would lose double steps
  // that pass over a square outside the target.
  const u64 double_step = shift_forward<side>(single & (side ? rank_3_mask : rank_6_mask), 8) & empty & target;
  list = add_pawn_targets<side>(double_step, 2 * FORWARD<side>, 0, 0, list);

  u64 pushes = single & target;
  while (pushes) {
    int to = take_next_square<side>(pushes);
    if (square_mask[to] & last_rank) {
      for (int kind : {PIECE_QUEEN, PIECE_ROOK, PIECE_BISHOP, PIECE_KNIGHT})
        *list++ = make_move(to - FORWARD<side>, to, PIECE_PAWN, 0, kind);
    } else {
      *list++ = make_move(to - FORWARD<side>, to, PIECE_PAWN);
    }
  }

  u64 capture_targets = target & enemy;
  const int ep = context->ply_state[ply].ep_target;
  // Taking en passant helps when the pawn that just moved is the checker: for White a target on d6
  // (43) means the pawn on d5 (35).
  if (ep && checker == (side ? ep - 8 : ep + 8)) capture_targets |= square_mask[ep];
  for (int direction = 0; direction < 2; direction++) {
    u64 to_set = (direction ? captures_toward_h<side>(pawns) : captures_toward_a<side>(pawns)) & capture_targets;
    int delta = direction ? TOWARD_H<side> : TOWARD_A<side>;
    while (to_set) {
      int to = take_next_square<side>(to_set);
      int captured = p.board[to] ? kind_on(p, to) : PIECE_PAWN;
      if (square_mask[to] & last_rank) {
        for (int kind : {PIECE_QUEEN, PIECE_ROOK, PIECE_BISHOP, PIECE_KNIGHT})
          *list++ = make_move(to - delta, to, PIECE_PAWN, captured, kind);
      } else {
        *list++ = make_move(to - delta, to, PIECE_PAWN, captured);
      }
    }
  }
  return list;
}

}  // namespace

PackedMove* produce_capture_moves(SearchContext* context, int ply, int wtm, PackedMove* list) {
  return wtm ? captures_for_side<WHITE>(context, ply, list) : captures_for_side<BLACK>(context, ply, list);
}

PackedMove* produce_quiet_moves(SearchContext* context, int ply, int wtm, PackedMove* list) {
  return wtm ? quiet_for_side<WHITE>(context, ply, list) : quiet_for_side<BLACK>(context, ply, list);
}

// An empty result while in check means mate, and format_move_algebraic chooses between '#' and '+'
// by it. An illegal move added here would break that.
PackedMove* produce_check_escapes(SearchContext* context, int ply, int wtm, PackedMove* list) {
  return wtm ? escapes_for_side<WHITE>(context, ply, list) : escapes_for_side<BLACK>(context, ply, list);
}

// The whole word must match a generated move, so a wrong captured kind or promotion also returns
// 0.
int confirm_move_is_legal(SearchContext* context, int ply, int wtm, PackedMove move) {
  if (move == 0) return 0;
  // The trial runs on a copy in SCRATCH_PLY, so apply_move and retract_move are not handed the
  // caller's own ply.
  context->ply_state[SCRATCH_PLY] = context->ply_state[ply];
  PackedMove moves[MAX_POSITION_MOVES];
  PackedMove* end = produce_capture_moves(context, SCRATCH_PLY, wtm, moves);
  end = produce_quiet_moves(context, SCRATCH_PLY, wtm, end);
  for (PackedMove* m = moves; m < end; m++) {
    if (*m != move) continue;
    apply_move(context, SCRATCH_PLY, move, wtm);
    const BoardState& p = context->position;
    // The king square is read after the move, since the king itself may have moved. The result is
    // kept in a variable because the move must be retracted before returning.
    int legal = !square_under_attack(context, wtm ? p.white_king : p.black_king, 1 - wtm);
    retract_move(context, SCRATCH_PLY, move, wtm);
    return legal;
  }
  return 0;
}

// Returns the attackers of both colours, so callers mask with the side they want. Sliders are
// found by looking outward from the square, which stops at the first man on each line.
u64 attackers_of_square(SearchContext* context, int square) {
  const BoardState& p = context->position;
  return (p.w_pawn & pawn_attackers_white[square]) | (p.b_pawn & pawn_attackers_black[square]) |
         ((p.w_knight | p.b_knight) & knight_attacks[square]) | (p.bishops_queens & attacks_bishop(p, square)) |
         (p.rooks_queens & attacks_rook(p, square)) |
         ((square_mask[p.white_king] | square_mask[p.black_king]) & king_attacks[square]);
}

// direction points from b to a, and both ends are left out. For a = e4 (28), b = e8 (60) and -8,
// the ray from e5 covers e4 to e1 and the ray from e8 covers e7 to e1, so the exclusive or leaves
// e7, e6 and e5. Neighbouring squares give 0.
u64 squares_between(int direction, int a, int b) {
  if (a - direction < 0 || a - direction > 63) return 0;
  u64 from_a = ray_in_direction(direction, a - direction);
  if (!from_a) return 0;
  return from_a ^ ray_in_direction(direction, b);
}

// The colour of the man on `square` is not examined; side only chooses the king and whose sliders
// count.
int shields_own_king(SearchContext* context, int side, int square) {
  const BoardState& p = context->position;
  return pinned_to_king(p, side, square, side ? p.white_king : p.black_king);
}

// Judges the word alone, without a board, so how the piece travels is not looked at; that takes
// confirm_move_is_legal with a position.
bool move_word_possible(PackedMove move) {
  auto is_kind = [](int kind) {
    return kind == PIECE_PAWN || kind == PIECE_KNIGHT || kind == PIECE_KING || kind == PIECE_BISHOP ||
           kind == PIECE_ROOK || kind == PIECE_QUEEN;
  };
  const int from = move_from(move), to = move_to(move), piece = move_piece(move);
  const int captured = move_captured(move), promotion = move_promotion(move);
  if ((move & ~PackedMove(0x1fffff)) || from == to || !is_kind(piece)) return false;
  if (captured && (!is_kind(captured) || captured == PIECE_KING)) return false;
  const bool last_rank = rank_of(to) == 0 || rank_of(to) == 7;
  if (piece != PIECE_PAWN) return promotion == 0;
  // On the last rank the final test refuses a promotion of 0, so a pawn cannot arrive there and
  // stay a pawn.
  if (!last_rank) return promotion == 0;
  return is_kind(promotion) && promotion != PIECE_PAWN && promotion != PIECE_KING;
}
