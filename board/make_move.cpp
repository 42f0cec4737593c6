/*
 * Makes and unmakes moves on a context's single board record, updating piece sets, rotated
 * occupancies, board array, hash keys and material counts step by step instead of recomputing
 * them. Making a move writes a new ply state at `ply + 1` and saves the two hash keys under `ply`;
 * unmaking reverses the board changes and copies the keys back. Castling rights, en-passant target
 * and reversible count need no undoing, because the state at `ply` is left untouched. Moves must
 * therefore be retracted in reverse order, with the same ply, move and side. A full rebuild from
 * the board array serves positions that were set up, not reached by a move.
 */
#include "board/make_move.h"

#include <cstddef>

#include "board/output.h"
#include "board/position.h"
#include "board/tables.h"
#include "core/score.h"
#include "core/state.h"

namespace {

// Both tables are indexed by kind. Knight (2) and bishop (5) count as one minor each; a rook (6)
// counts as one major and a queen (7) as two.
constexpr int MINOR_COUNT[8] = {0, 0, 1, 0, 0, 1, 0, 0};
constexpr int MAJOR_COUNT[8] = {0, 0, 0, 0, 0, 0, 1, 2};

// Byte offsets of the kind sets inside the position record, by [side][kind], so
// that make and unmake reach a set without branching on the kind. Kinds 0, 3
// and 4 have no set and are never looked up.
constexpr size_t NO_SET = offsetof(BoardState, w_pawn);
// Row 0 is Black and row 1 is White, as in the side arguments throughout.
constexpr size_t KIND_SET_OFFSET[2][8] = {
    {NO_SET, offsetof(BoardState, b_pawn), offsetof(BoardState, b_knight), NO_SET, NO_SET,
     offsetof(BoardState, b_bishop), offsetof(BoardState, b_rook), offsetof(BoardState, b_queen)},
    {NO_SET, offsetof(BoardState, w_pawn), offsetof(BoardState, w_knight), NO_SET, NO_SET,
     offsetof(BoardState, w_bishop), offsetof(BoardState, w_rook), offsetof(BoardState, w_queen)},
};

// A king must not be passed here: its entry is the placeholder, which is the offset of the white
// pawns, so the write would land in that set. Callers handle kings before they get this far.
inline u64& kind_set(BoardState& p, int side, int kind) {
  return *reinterpret_cast<u64*>(reinterpret_cast<char*>(&p) + KIND_SET_OFFSET[side][kind]);
}

// Flips both squares, which moves a man only when `from` is occupied and `to` is empty. On a
// capture `to` was already occupied and ends up cleared, so the capture code has to set it again.
inline void toggle_rotated(BoardState& p, int a, int b) {
  p.occupied_rotated_left90 ^= square_mask_rl90[a] | square_mask_rl90[b];
  p.occupied_rotated_left45 ^= square_mask_rl45[a] | square_mask_rl45[b];
  p.occupied_rotated_right45 ^= square_mask_rr45[a] | square_mask_rr45[b];
}

inline void set_rotated(BoardState& p, int s) {
  p.occupied_rotated_left90 |= square_mask_rl90[s];
  p.occupied_rotated_left45 |= square_mask_rl45[s];
  p.occupied_rotated_right45 |= square_mask_rr45[s];
}

inline void clear_rotated(BoardState& p, int s) {
  p.occupied_rotated_left90 &= square_clear_rl90[s];
  p.occupied_rotated_left45 &= square_clear_rl45[s];
  p.occupied_rotated_right45 &= square_clear_rr45[s];
}

// Adds (+1) or removes (-1) one man's counts, without touching its sets.
template <int side>
inline void add_counts(BoardState& p, int kind, int direction) {
  // Material is kept from White's view. Removing a black pawn gives -1 * -1 = +1 times its value,
  // so the balance rises for White.
  constexpr int sign = side ? 1 : -1;
  p.material_evaluation += sign * direction * MATERIAL_VALUES[kind];
  if (kind == PIECE_PAWN) {
    (side ? p.white_pawns : p.black_pawns) += int8_t(direction);
    // Pawns have their own counter and stay out of the piece, minor and major counts.
    return;
  }
  (side ? p.white_pieces : p.black_pieces) += int8_t(direction * PIECE_UNITS[kind]);
  (side ? p.white_minors : p.black_minors) += int8_t(direction * MINOR_COUNT[kind]);
  (side ? p.white_majors : p.black_majors) += int8_t(direction * MAJOR_COUNT[kind]);
}

// Reached from both making and unmaking a move whose captured man is a king. The callers return
// right after it, since a king has no kind set or material count to update.
void report_captured_king(SearchContext* context, int ply, PackedMove move) {
  write_output_masked(DISPLAY_GENERAL, "captured a king\n");
  write_output_masked(DISPLAY_GENERAL, "piece=%d,from=%d,to=%d,captured=%d\n", move_piece(move), move_from(move),
                      move_to(move), move_captured(move));
  write_output_masked(DISPLAY_GENERAL, "ply=%d\n", ply);
  if (interface_state.transcript_file) write_board_diagram(interface_state.transcript_file, context->position);
}

// Moves a knight, bishop, rook or queen (no rotated sets, no capture).
template <int side>
inline void shift_officer(BoardState& p, int kind, int from, int to) {
  u64 from_to = square_mask[from] | square_mask[to];
  kind_set(p, side, kind) ^= from_to;
  (side ? p.white_occupied : p.black_occupied) ^= from_to;
  p.hash_key ^= piece_keys[side][kind][from] ^ piece_keys[side][kind][to];
  // Only the arrival square is written; clearing the departure square in `board` is left to the
  // caller.
  p.board[to] = int8_t(side ? kind : -kind);
  // Set rather than toggle: a captured slider may still stand on `to` in these sets.
  if ((kind & 5) == 5) p.bishops_queens = (p.bishops_queens & square_clear_mask[from]) | square_mask[to];
  // The kind numbers carry the sliding directions as bits: bishop 5 is 101, rook 6 is 110, queen 7
  // is 111. Testing against 5 picks bishop and queen, and testing against 6 picks rook and queen.
  // A knight, 010, passes neither test.
  if ((kind & 6) == 6) p.rooks_queens = (p.rooks_queens & square_clear_mask[from]) | square_mask[to];
}

template <int side>
inline void remove_castling_right(BoardState& p, int8_t& castling, int right_bit) {
  // Bit 1 is the right with the h-file rook and bit 2 the right with the a-file rook. The key is
  // XORed in when a right goes, because the hash holds keys for absent rights. A right already
  // gone is left alone, as a second XOR would take its key out again.
  if (castling > 0 && (castling & right_bit)) {
    castling = int8_t(castling & ~right_bit);
    p.hash_key ^= castle_key(side, right_bit);
  }
}

// The rook of a castling: from its corner to the square the king passed over.
template <int side>
constexpr int castling_rook_from(int from, int to) {
  // For White the corners are 0 and 7, for Black 56 and 63. A king moving to a higher square uses
  // the h-file rook.
  constexpr int home = side ? 0 : 56;  // a-file corner of the own first rank
  return to > from ? home + 7 : home;
}
// The midpoint of the king's step: from 4 to 6 the rook lands on 5, and from 4 to 2 it lands on 3.
constexpr int castling_rook_to(int from, int to) { return (from + to) / 2; }

// The steps of making a move, one function each. Forced inline: folded in
// before apply_for_side is optimised, they cost nothing over one written-out
// body, which the compiler's own later inlining does not give.

// The ply state carried over: keys saved for the unmake, no en-passant target.
[[gnu::always_inline]] inline void carry_ply_state(SearchContext* context, int ply, PlyState& state) {
  BoardState& p = context->position;
  state = context->ply_state[ply];
  // Saved before the en-passant key is taken out, so the unmake gets back the complete key of the
  // old position.
  context->saved_hash_keys[ply] = p.hash_key;
  context->saved_pawn_hash_keys[ply] = p.pawn_hash_key;
  // A target lasts for one reply only, so its key must leave the hash with it. Zero can mean
  // "none" because no target lies on square 0.
  if (state.ep_target) {
    p.hash_key ^= ep_keys[state.ep_target];
    state.ep_target = 0;
  }
  // Counts the move as reversible for now; a pawn move or a capture resets the count to 0 later
  // on.
  state.reversible_count++;
}

// The king's step, its castling rights, and the rook of a castling.
template <int side>
[[gnu::always_inline]] inline void make_king_move(BoardState& p, int8_t& own_castling, int ply, int from, int to) {
  (side ? p.white_occupied : p.black_occupied) ^= square_mask[from] | square_mask[to];
  p.hash_key ^= piece_keys[side][PIECE_KING][from] ^ piece_keys[side][PIECE_KING][to];
  p.board[to] = int8_t(side ? PIECE_KING : -PIECE_KING);
  (side ? p.white_king : p.black_king) = int8_t(to);
  // No flag marks a castling in the move: a king step of two squares is the sign, as from 4 to 6.
  bool castles = to - from == 2 || from - to == 2;
  if (own_castling > 0) {
    if (own_castling & 2) p.hash_key ^= castle_key(side, 2);
    if (own_castling & 1) p.hash_key ^= castle_key(side, 1);
    // After castling the field holds the negated ply, so castling at ply 3 stores -3; any other
    // king move stores 0. Code that asks for rights must test for a value above 0, since a
    // negative number has bits set too.
    own_castling = castles ? int8_t(-ply) : 0;
  }
  if (castles) {
    const int rook_from = castling_rook_from<side>(from, to), rook_to = castling_rook_to(from, to);
    // The rotated sets were toggled for the king alone, and `shift_officer` doesn't touch them, so
    // the rook's two squares are toggled here.
    toggle_rotated(p, rook_from, rook_to);
    p.board[rook_from] = 0;
    shift_officer<side>(p, PIECE_ROOK, rook_from, rook_to);
  }
}

// The pawn taken en passant, from behind the square the pawn moved to.
template <int side>
[[gnu::always_inline]] inline void remove_pawn_taken_en_passant(BoardState& p, int to) {
  constexpr int enemy = 1 - side;
  // A white pawn arriving on 43 (d6) takes the pawn on 35 (d5); for Black the victim stands eight
  // squares higher.
  int behind = side ? to - 8 : to + 8;
  clear_rotated(p, behind);
  (side ? p.b_pawn : p.w_pawn) &= square_clear_mask[behind];
  (side ? p.black_occupied : p.white_occupied) &= square_clear_mask[behind];
  p.hash_key ^= piece_keys[enemy][PIECE_PAWN][behind];
  p.pawn_hash_key ^= piece_keys[enemy][PIECE_PAWN][behind];
  p.board[behind] = 0;
  add_counts<enemy>(p, PIECE_PAWN, -1);
  // The count drops here because `make_pawn_move` then reports nothing left to capture, and
  // `remove_captured_man` is skipped.
  p.TotalPieces--;
}

// The pawn on the last rank becomes the promoted man.
template <int side>
[[gnu::always_inline]] inline void promote_pawn(BoardState& p, int to, int promotion) {
  (side ? p.w_pawn : p.b_pawn) &= square_clear_mask[to];
  // `make_pawn_move` has already put the pawn on `to` in both keys; XORing the same key again
  // cancels it. The side's occupancy stays set, as the new man stands on that square.
  p.hash_key ^= piece_keys[side][PIECE_PAWN][to];
  p.pawn_hash_key ^= piece_keys[side][PIECE_PAWN][to];
  add_counts<side>(p, PIECE_PAWN, -1);
  if (promotion == PIECE_KNIGHT || promotion == PIECE_BISHOP || promotion == PIECE_ROOK || promotion == PIECE_QUEEN) {
    kind_set(p, side, promotion) |= square_mask[to];
    if ((promotion & 5) == 5) p.bishops_queens |= square_mask[to];
    if ((promotion & 6) == 6) p.rooks_queens |= square_mask[to];
    p.hash_key ^= piece_keys[side][promotion][to];
    p.board[to] = int8_t(side ? promotion : -promotion);
    add_counts<side>(p, promotion, 1);
  }
}

// The pawn's step with en passant, promotion and a new en-passant target;
// returns what is still to be taken on `to` (none after en passant).
template <int side>
[[gnu::always_inline]] inline int make_pawn_move(BoardState& p, PlyState& state, int from, int to, int captured,
                                                 int promotion) {
  u64 from_to = square_mask[from] | square_mask[to];
  (side ? p.w_pawn : p.b_pawn) ^= from_to;
  (side ? p.white_occupied : p.black_occupied) ^= from_to;
  u64 pawn_keys = piece_keys[side][PIECE_PAWN][from] ^ piece_keys[side][PIECE_PAWN][to];
  p.hash_key ^= pawn_keys;
  p.pawn_hash_key ^= pawn_keys;
  // A pawn capture onto an empty square can only be en passant. The test has to come before
  // `board[to]` is overwritten below.
  if (captured == PIECE_PAWN && p.board[to] == 0) {
    remove_pawn_taken_en_passant<side>(p, to);
    captured = 0;
  }
  p.board[to] = int8_t(side ? PIECE_PAWN : -PIECE_PAWN);
  if (promotion) {
    promote_pawn<side>(p, to, promotion);
  } else if (to - from == 16 || from - to == 16) {
    // A target is recorded only if an enemy pawn stands on one of the neighbour squares. Otherwise
    // the position would hash differently from the same one reached without a double step.
    if (ep_neighbours[to] & (side ? p.b_pawn : p.w_pawn)) {
      // The square passed over: a step from 12 (e2) to 28 (e4) gives 20 (e3).
      state.ep_target = uint8_t((from + to) / 2);
      p.hash_key ^= ep_keys[state.ep_target];
    }
  }
  state.reversible_count = 0;
  return captured;
}

// The enemy man on `to` leaves the board; a rook taken at home takes its castling right along.
// `mover` is the man that now stands on `to`.
template <int side>
[[gnu::always_inline]] inline void remove_captured_man(SearchContext* context, PlyState& state, int ply,
                                                       PackedMove move, int to, int mover, int captured) {
  constexpr int enemy = 1 - side;
  constexpr int enemy_home = side ? 56 : 0;
  BoardState& p = context->position;
  state.reversible_count = 0;
  p.TotalPieces--;
  // The toggle for the mover switched this square off, because the captured man had occupied it.
  // The mover stands there now, so it is set again.
  set_rotated(p, to);
  if (captured == PIECE_KING) {
    report_captured_king(context, ply, move);
    return;
  }
  kind_set(p, enemy, captured) &= square_clear_mask[to];
  (side ? p.black_occupied : p.white_occupied) &= square_clear_mask[to];
  p.hash_key ^= piece_keys[enemy][captured][to];
  if (captured == PIECE_PAWN) p.pawn_hash_key ^= piece_keys[enemy][PIECE_PAWN][to];
  // The slider sets are shared by all men of a class, so the bit on `to` is cleared only if the
  // mover doesn't need it. When a bishop takes a queen, the diagonal bit stays for the bishop and
  // the bit in `rooks_queens` goes.
  if ((captured & 5) == 5 && (mover & 5) != 5) p.bishops_queens &= square_clear_mask[to];
  if ((captured & 6) == 6 && (mover & 6) != 6) p.rooks_queens &= square_clear_mask[to];
  add_counts<enemy>(p, captured, -1);
  if (captured == PIECE_ROOK) {
    int8_t& enemy_castling = side ? state.black_castling : state.white_castling;
    // A black rook taken on 63 costs Black right 1, and one taken on 56 costs right 2. Without
    // this the right would outlive its rook.
    if (to == enemy_home + 7) remove_castling_right<enemy>(p, enemy_castling, 1);
    else if (to == enemy_home) remove_castling_right<enemy>(p, enemy_castling, 2);
  }
}

template <int side>
void apply_for_side(SearchContext* context, int ply, PackedMove move) {
  constexpr int home = side ? 0 : 56;
  BoardState& p = context->position;
  PlyState& state = context->ply_state[ply + 1];
  carry_ply_state(context, ply, state);

  const int from = move_from(move), to = move_to(move), piece = move_piece(move);
  int captured = move_captured(move);
  const int promotion = move_promotion(move);
  int8_t& own_castling = side ? state.white_castling : state.black_castling;
  toggle_rotated(p, from, to);
  // `board[to]` is deliberately left as it is here, since the pawn code still reads it to
  // recognise en passant.
  p.board[from] = 0;
  switch (piece) {
    case PIECE_KING: make_king_move<side>(p, own_castling, ply, from, to); break;
    case PIECE_PAWN: captured = make_pawn_move<side>(p, state, from, to, captured, promotion); break;
    default:
      shift_officer<side>(p, piece, from, to);
      // A rook leaving its corner gives up that side's right; from other squares the rights stand.
      if (piece == PIECE_ROOK && own_castling > 0) {
        if (from == home + 7) remove_castling_right<side>(p, own_castling, 1);
        else if (from == home) remove_castling_right<side>(p, own_castling, 2);
      }
      break;
  }
  // The capture comes last, once the mover is in place. After a promotion the mover is the new
  // man: a pawn that takes a rook and becomes a queen must keep its bit in `rooks_queens`.
  if (captured) remove_captured_man<side>(context, state, ply, move, to, promotion ? promotion : piece, captured);
}

// Puts a knight, bishop, rook or queen back from `to` to `from` (no rotated sets).
template <int side>
inline void unshift_officer(BoardState& p, int kind, int from, int to) {
  // Plain XOR is enough here, because after the make the man's bit is on at `to` and off at
  // `from`. This must run before a captured slider is put back, or the flip would erase that
  // slider's bit.
  u64 from_to = square_mask[from] | square_mask[to];
  kind_set(p, side, kind) ^= from_to;
  (side ? p.white_occupied : p.black_occupied) ^= from_to;
  if ((kind & 5) == 5) p.bishops_queens ^= from_to;
  if ((kind & 6) == 6) p.rooks_queens ^= from_to;
  p.board[from] = int8_t(side ? kind : -kind);
}

// The steps of unmaking a move, the reverse of making it (forced inline as above).

template <int side>
[[gnu::always_inline]] inline void unmake_king_move(BoardState& p, int from, int to) {
  (side ? p.white_occupied : p.black_occupied) ^= square_mask[from] | square_mask[to];
  p.board[from] = int8_t(side ? PIECE_KING : -PIECE_KING);
  (side ? p.white_king : p.black_king) = int8_t(from);
  if (to - from == 2 || from - to == 2) {
    const int rook_from = castling_rook_from<side>(from, to), rook_to = castling_rook_to(from, to);
    // Mirrors the make: the rook's rotated squares and its `board` entry on `rook_to` are handled
    // here, the rest in `unshift_officer`.
    toggle_rotated(p, rook_from, rook_to);
    p.board[rook_to] = 0;
    unshift_officer<side>(p, PIECE_ROOK, rook_from, rook_to);
  }
}

// The enemy pawn taken en passant goes back behind `to`.
template <int side>
[[gnu::always_inline]] inline void restore_pawn_taken_en_passant(BoardState& p, int to) {
  constexpr int enemy = 1 - side;
  int behind = side ? to - 8 : to + 8;
  set_rotated(p, behind);
  (side ? p.b_pawn : p.w_pawn) |= square_mask[behind];
  (side ? p.black_occupied : p.white_occupied) |= square_mask[behind];
  p.board[behind] = int8_t(side ? -PIECE_PAWN : PIECE_PAWN);
  // Counts are restored, but no key is XORed: `retract_for_side` has already copied both keys
  // back.
  add_counts<enemy>(p, PIECE_PAWN, 1);
  p.TotalPieces++;
}

// The promoted man becomes the pawn again.
template <int side>
[[gnu::always_inline]] inline void unpromote_pawn(BoardState& p, int to, int promotion) {
  add_counts<side>(p, PIECE_PAWN, 1);
  (side ? p.w_pawn : p.b_pawn) &= square_clear_mask[to];
  (side ? p.white_occupied : p.black_occupied) &= square_clear_mask[to];
  if (promotion == PIECE_KNIGHT || promotion == PIECE_BISHOP || promotion == PIECE_ROOK || promotion == PIECE_QUEEN) {
    kind_set(p, side, promotion) &= square_clear_mask[to];
    if ((promotion & 5) == 5) p.bishops_queens &= square_clear_mask[to];
    if ((promotion & 6) == 6) p.rooks_queens &= square_clear_mask[to];
    add_counts<side>(p, promotion, -1);
  }
}

// Returns what is still to be put back on `to` (none after en passant).
template <int side>
[[gnu::always_inline]] inline int unmake_pawn_move(BoardState& p, const PlyState& state, int from, int to, int captured,
                                                   int promotion) {
  u64 from_to = square_mask[from] | square_mask[to];
  (side ? p.w_pawn : p.b_pawn) ^= from_to;
  (side ? p.white_occupied : p.black_occupied) ^= from_to;
  p.board[from] = int8_t(side ? PIECE_PAWN : -PIECE_PAWN);
  // `state` is the state before the move, so its target is the one this pawn could take on. The
  // make's empty-square test can't be used, since `board[to]` has been cleared by now. An ordinary
  // capture can't match, because a target square is always empty.
  if (captured == PIECE_PAWN && state.ep_target == to) {
    restore_pawn_taken_en_passant<side>(p, to);
    captured = 0;
  }
  // Must follow the XOR above. The pawn had left its set when it promoted, so that XOR switches
  // its bit on at `to`, and `unpromote_pawn` clears it again.
  if (promotion) unpromote_pawn<side>(p, to, promotion);
  return captured;
}

template <int side>
[[gnu::always_inline]] inline void restore_captured_man(SearchContext* context, int ply, PackedMove move,
                                                        int captured) {
  constexpr int enemy = 1 - side;
  BoardState& p = context->position;
  const int to = move_to(move);
  p.TotalPieces++;
  // Toggling the mover back left this square empty in the rotated sets, and the returning man
  // fills it.
  set_rotated(p, to);
  if (captured == PIECE_KING) {
    report_captured_king(context, ply, move);
    return;
  }
  kind_set(p, enemy, captured) |= square_mask[to];
  (side ? p.black_occupied : p.white_occupied) |= square_mask[to];
  // Runs after the mover has gone back, which may have cleared the bit on `to` that both men
  // shared.
  if ((captured & 5) == 5) p.bishops_queens |= square_mask[to];
  if ((captured & 6) == 6) p.rooks_queens |= square_mask[to];
  p.board[to] = int8_t(side ? -captured : captured);
  add_counts<enemy>(p, captured, 1);
}

template <int side>
void retract_for_side(SearchContext* context, int ply, PackedMove move) {
  BoardState& p = context->position;
  // Both keys are restored whole, so none of the unmake steps below touches them.
  p.hash_key = context->saved_hash_keys[ply];
  p.pawn_hash_key = context->saved_pawn_hash_keys[ply];

  const int from = move_from(move), to = move_to(move), piece = move_piece(move);
  int captured = move_captured(move);
  toggle_rotated(p, from, to);
  p.board[to] = 0;
  switch (piece) {
    case PIECE_KING: unmake_king_move<side>(p, from, to); break;
    case PIECE_PAWN:
      // Passes the state at `ply`, not `ply + 1`: the en-passant target that counts is the one
      // that stood before the move.
      captured = unmake_pawn_move<side>(p, context->ply_state[ply], from, to, captured, move_promotion(move));
      break;
    default: unshift_officer<side>(p, piece, from, to); break;
  }
  if (captured) restore_captured_man<side>(context, ply, move, captured);
}

}  // namespace

// Doesn't test whether the move leaves the mover's own king attacked. Callers find that out
// afterwards with `square_under_attack` and must retract the move either way.
void apply_move(SearchContext* context, int ply, PackedMove move, int wtm) {
  if (wtm) apply_for_side<WHITE>(context, ply, move);
  else apply_for_side<BLACK>(context, ply, move);
}

void retract_move(SearchContext* context, int ply, PackedMove move, int wtm) {
  if (wtm) retract_for_side<WHITE>(context, ply, move);
  else retract_for_side<BLACK>(context, ply, move);
}

// `side` is the attacker. Returns 1 as soon as one kind of man is found to attack the square,
// whether or not that man is pinned, and looks at the king last.
int square_under_attack(SearchContext* context, int square, int side) {
  const BoardState& p = context->position;
  if (side) {
    if (p.w_pawn & pawn_attackers_white[square]) return 1;
    if (p.w_knight & knight_attacks[square]) return 1;
    // The slider set holds both colours, so the attacker's occupancy picks out its own men.
    if (attacks_bishop(p, square) & p.bishops_queens & p.white_occupied) return 1;
    if (attacks_rook(p, square) & p.rooks_queens & p.white_occupied) return 1;
    return (king_attacks[square] & square_mask[p.white_king]) != 0;
  }
  if (p.b_pawn & pawn_attackers_black[square]) return 1;
  if (p.b_knight & knight_attacks[square]) return 1;
  if (attacks_bishop(p, square) & p.bishops_queens & p.black_occupied) return 1;
  if (attacks_rook(p, square) & p.rooks_queens & p.black_occupied) return 1;
  return (king_attacks[square] & square_mask[p.black_king]) != 0;
}

// Recomputes the main context's record from its `board` array, which must be filled in first;
// `state` supplies the castling rights and en-passant target for the hash. A king's square is
// written only when that king is found, so a board without one keeps the old value.
void rebuild_board_state(PlyState* state) {
  SearchContext& main = main_context();
  BoardState& p = main.position;
  u64* white_sets[8] = {nullptr, &p.w_pawn, &p.w_knight, nullptr, nullptr, &p.w_bishop, &p.w_rook, &p.w_queen};
  u64* black_sets[8] = {nullptr, &p.b_pawn, &p.b_knight, nullptr, nullptr, &p.b_bishop, &p.b_rook, &p.b_queen};
  p.w_pawn = p.w_knight = p.w_bishop = p.w_rook = p.w_queen = 0;
  p.b_pawn = p.b_knight = p.b_bishop = p.b_rook = p.b_queen = 0;
  p.white_occupied = p.black_occupied = 0;
  p.occupied_rotated_left90 = p.occupied_rotated_left45 = p.occupied_rotated_right45 = 0;
  p.hash_key = p.pawn_hash_key = 0;
  p.material_evaluation = 0;
  p.white_pieces = p.white_minors = p.white_majors = p.white_pawns = 0;
  p.black_pieces = p.black_minors = p.black_majors = p.black_pawns = 0;
  for (int s = 0; s < 64; s++) {
    int code = p.board[s];
    if (code == 0) continue;
    int side = code > 0 ? WHITE : BLACK, kind = code > 0 ? code : -code;
    (side ? p.white_occupied : p.black_occupied) |= square_mask[s];
    p.occupied_rotated_left90 |= square_mask_rl90[s];
    p.occupied_rotated_left45 |= square_mask_rl45[s];
    p.occupied_rotated_right45 |= square_mask_rr45[s];
    p.hash_key ^= piece_keys[side][kind][s];
    if (kind == PIECE_KING) {
      (side ? p.white_king : p.black_king) = int8_t(s);
      // A king has no entry in the set tables, so it must leave the loop before they are indexed;
      // it adds nothing to material or the pawn key.
      continue;
    }
    *(side ? white_sets : black_sets)[kind] |= square_mask[s];
    if (kind == PIECE_PAWN) p.pawn_hash_key ^= piece_keys[side][kind][s];
    if (side) add_counts<WHITE>(p, kind, 1);
    else add_counts<BLACK>(p, kind, 1);
  }
  p.bishops_queens = p.w_bishop | p.w_queen | p.b_bishop | p.b_queen;
  p.rooks_queens = p.w_rook | p.w_queen | p.b_rook | p.b_queen;
  p.hash_key ^= castle_and_ep_keys(*state);
  p.TotalPieces = int8_t(count_bits(p.white_occupied | p.black_occupied));
  // Rebuilding the game position itself marks the repetition list as empty with -1.
  // `apply_game_move` then starts the list from the position before its move.
  if (state == &main.ply_state[0]) main.repetition_count = -1;
}

// Gives the part of the hash that doesn't depend on the men. It must agree with the step-by-step
// updates: with rights 3 for White, 1 for Black and no target, the result is just Black's key for
// right 2.
u64 castle_and_ep_keys(const PlyState& state) {
  // Keys stand for absent rights; a byte of 0 or below holds none.
  u64 key = state.ep_target ? ep_keys[state.ep_target] : 0;
  // The clamp matters after castling: -3 has bit 1 set, so without it a lost right would look as
  // if it were still held.
  int white = state.white_castling > 0 ? state.white_castling : 0;
  int black = state.black_castling > 0 ? state.black_castling : 0;
  if (!(white & 1)) key ^= castle_key(WHITE, 1);
  if (!(white & 2)) key ^= castle_key(WHITE, 2);
  if (!(black & 1)) key ^= castle_key(BLACK, 1);
  if (!(black & 2)) key ^= castle_key(BLACK, 2);
  return key;
}
