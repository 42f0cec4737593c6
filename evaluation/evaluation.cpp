#include "evaluation/evaluation.h"

#include <algorithm>
#include <cstdlib>

#include "board/make_move.h"
#include "board/tables.h"
#include "core/state.h"
#include "evaluation/king_safety.h"
#include "evaluation/pawns.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
#include "evaluation/side_view.h"
#include "evaluation/square_tables.h"

namespace {

// Bits of can_win: a set bit means that side may still win, so 3 leaves both chances open and 0 is
// judged a draw.
constexpr int WHITE_CAN_WIN = 1;
constexpr int BLACK_CAN_WIN = 2;
constexpr int TRAPPED_BISHOP = 175;

inline bool has(u64 set, int square) { return (set & square_mask[square]) != 0; }

// A bishop on one of its trap squares, shut in by the enemy pawn diagonally in
// front of it towards the centre (a7 by b6, g8 by f7); forward is -8 for White's.
bool bishop_is_trapped(u64 bishops_on_trap_squares, u64 enemy_pawns, int forward) {
  for (u64 set = bishops_on_trap_squares; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    // For a white bishop on h7 (55) this looks at 55 - 8 - 1 = 46, so a black pawn on g6 shuts it
    // in.
    if (has(enemy_pawns, s + forward + (file_of(s) < 4 ? 1 : -1))) return true;
  }
  return false;
}
inline int count(u64 set) { return count_bits(set); }

constexpr u64 file_ah = [] {
  u64 set = 0;
  for (int r = 0; r < 8; r++) set |= u64(1) << (63 - 8 * r) | u64(1) << (63 - 8 * r - 7);
  return set;
}();

// The squares of a file byte (bit 0x80 >> file) as a square set.
constexpr std::array<u64, 256> squares_of_files = [] {
  std::array<u64, 256> t{};
  for (int m = 0; m < 256; m++)
    for (int f = 0; f < 8; f++)
      if (m & (0x80 >> f))
        for (int r = 0; r < 8; r++) t[m] |= u64(1) << (63 - (8 * r + f));
  return t;
}();

// The one or two squares beside a square on its rank.
constexpr std::array<u64, 64> rank_neighbours = [] {
  std::array<u64, 64> t{};
  for (int s = 0; s < 64; s++) {
    if ((s & 7) > 0) t[s] |= u64(1) << (63 - (s - 1));
    if ((s & 7) < 7) t[s] |= u64(1) << (63 - (s + 1));
  }
  return t;
}();

// Squares of the same colour as s.
inline u64 colour_of(int s) { return has(dark_squares, s) ? dark_squares : light_squares; }

// Which endgame king table the pawns call for; nullptr without pawns.
const SidedSquareTable* endgame_king_table(u64 all_pawns) {
  bool kingside = all_pawns & kingside_files, queenside = all_pawns & queenside_files;
  if (kingside && queenside) return &king_squares_both;
  if (kingside) return &king_squares_kingside;
  if (queenside) return &king_squares_queenside;
  return nullptr;
}

// Search threads can touch the same word at once. Relaxed atomics rule out a torn value and
// promise no order with other memory.
int load_relaxed(const int32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
void store_relaxed(int32_t& word, int value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

template <int side>
constexpr int CAN_WIN = side == WHITE ? WHITE_CAN_WIN : BLACK_CAN_WIN;

// Without pawns: two minors cannot beat one, and two knights cannot beat a bare king.
template <int side>
int apply_minor_piece_rules_for(const BoardState& p, int can_win) {
  constexpr int enemy = ENEMY<side>;
  if (pawn_count_of<side>(p) != 0 || piece_units_of<side>(p) != 6) return can_win;
  if (piece_units_of<enemy>(p) == 3 && (knights_of<side>(p) || !knights_of<enemy>(p))) can_win &= ~CAN_WIN<side>;
  if (!bishops_of<side>(p) && pawn_count_of<enemy>(p) == 0 && piece_units_of<enemy>(p) == 0) can_win &= ~CAN_WIN<side>;
  return can_win;
}

int apply_minor_piece_rules(const BoardState& p, int can_win) {
  return apply_minor_piece_rules_for<BLACK>(p, apply_minor_piece_rules_for<WHITE>(p, can_win));
}

// The side's rook pawns: the wrong bishop or no bishop, and a defending king in the corner.
template <int side>
int analyse_rook_pawns(const BoardState& p, int can_win) {
  constexpr int enemy = ENEMY<side>;
  const u64 own = pawns_of<side>(p);
  bool a_pawn = own & file_mask[0], h_pawn = own & file_mask[7];
  if (piece_units_of<side>(p) == 3 && knights_of<side>(p)) return can_win;
  if (piece_units_of<side>(p) == 0 && a_pawn && h_pawn) return can_win;
  // The file whose promotion corner is a dark square: h for White, a for Black.
  constexpr int dark_file = side == WHITE ? 7 : 0;
  int file;
  if (bishops_of<side>(p)) {
    bool dark = (bishops_of<side>(p) & dark_squares) && !(bishops_of<enemy>(p) & dark_squares);
    if (dark) {
      if (own & file_mask[dark_file]) return can_win;
      file = 7 - dark_file;
    } else {
      if (own & file_mask[7 - dark_file]) return can_win;
      file = dark_file;
    }
  } else {
    file = a_pawn ? 0 : 7;
  }
  int corner = relative_square<side>(56 + file);
  int defender = square_distance(king_of<enemy>(p), corner);
  if (defender <= 1) return can_win & ~CAN_WIN<side>;
  int attacker = square_distance(king_of<side>(p), corner);
  int pawn = 7 - relative_rank<side>(most_advanced<side>(own & file_mask[file]));
  // The game's side to move counts as a tempo: subtracted for White's pawns,
  // added for Black's, as the rule is laid down (not mirrored).
  int t = side == WHITE ? -game.side_to_move : game.side_to_move;
  if (defender < attacker + t && defender <= pawn + t) can_win &= ~CAN_WIN<side>;
  return can_win;
}

// False for an empty pawn set. At most 3 units leaves room for no more than one minor beside the
// pawns.
bool only_rook_pawns(u64 pawns, int pieces) { return pawns && !(pawns & ~file_ah) && pieces <= 3; }

// Which sides can still win; 3 when both can.
int analyse_drawishness(SearchContext* context, int wtm) {
  const BoardState& p = context->position;
  int wp = p.white_pieces, bp = p.black_pieces;
  int can_win = WHITE_CAN_WIN | BLACK_CAN_WIN;
  if (wp > 12 || bp > 12) return can_win;

  // Two minors without majors against one minor are left to the minor-piece rules.
  bool two_minors_against_one = p.white_majors == 0 && p.black_majors == 0 &&
                                ((p.white_minors == 2 && p.black_minors == 1) ||
                                 (p.black_minors == 2 && p.white_minors == 1));
  if (p.white_majors == p.black_majors) {
    if (!two_minors_against_one) {
      if (p.white_pawns == 0 && p.white_minors - p.black_minors == 1) can_win &= ~WHITE_CAN_WIN;
      if (p.black_pawns == 0 && p.black_minors - p.white_minors == 1) can_win &= ~BLACK_CAN_WIN;
    }
  } else if (p.white_majors - p.black_majors == p.black_minors - p.white_minors) {
    if (p.black_pawns == 0) can_win &= ~BLACK_CAN_WIN;
    if (p.white_pawns == 0) can_win &= ~WHITE_CAN_WIN;
  }

  bool decided = can_win == 0;
  if (!decided && wp == 0 && bp == 0 && (p.w_pawn & files_b_to_g) && (p.b_pawn & files_b_to_g)) decided = true;
  if (!decided) {
    if (bp == 0 && (p.black_pawns == 0 || (p.black_pawns == 1 && wp > 0))) can_win &= ~BLACK_CAN_WIN;
    if (wp == 0 && (p.white_pawns == 0 || (p.white_pawns == 1 && bp > 0))) can_win &= ~WHITE_CAN_WIN;
    if (only_rook_pawns(p.w_pawn, wp)) can_win = refine_can_win_white_pawns(context, can_win);
    else if (only_rook_pawns(p.b_pawn, bp)) can_win = refine_can_win_black_pawns(context, can_win);
    else can_win = apply_minor_piece_rules(p, can_win);
  }

  if (wtm && wp + p.white_pawns == 0 && white_king_area_covered(context, 0) == 1) can_win = 0;
  if (!wtm && bp + p.black_pawns == 0 && black_king_area_covered(context, 0) == 1) can_win = 0;
  return can_win;
}

// Endgame king placement, a back-rank king without luft, and a rook shut in by
// its own uncastled king; added to the side's score r.
template <int side>
inline void add_king_placement_terms(const BoardState& p, u64 all_pawns, int endgame, int& r) {
  const int king = king_of<side>(p);
  if (endgame) {
    const SidedSquareTable* table = endgame_king_table(all_pawns);
    if (table) r += (*table)[side][king];
  }
  // No luft: every pawn in front of the back-rank king still at home.
  if (relative_rank<side>(king) == 0 && !(king_attacks[king] & rank_mask[side == WHITE ? 1 : 6] & ~pawns_of<side>(p)))
    r -= 12;
  // The shut-in rook squares are listed for a king on a1, b1, c1, h1, g1, f1.
  static constexpr std::array<int8_t, 64> shut_in_entry = [] {
    std::array<int8_t, 64> t{};
    constexpr int kings[6] = {0, 1, 2, 7, 6, 5};
    for (int i = 0; i < 6; i++) t[kings[i]] = int8_t(i + 1);
    return t;
  }();
  const auto& rook_squares_shut_in = side == WHITE ? trapped_rook_squares_white : trapped_rook_squares_black;
  if (int entry = shut_in_entry[relative_square<side>(king)];
      entry && (rooks_of<side>(p) & rook_squares_shut_in[entry - 1]))
    r -= 30;
}

// A knight or bishop on d6/e6 (the side's view) in front of an enemy pawn, on an
// outpost no enemy pawn can challenge.
template <int side>
inline bool blocks_from_outpost(const BoardState& p, int s) {
  constexpr int enemy = ENEMY<side>;
  return knight_outpost_values[side][s] > 0 && !(pawns_of<enemy>(p) & adjacent_files_ahead<side>(s)) &&
         (s == relative_square<side>(43) || s == relative_square<side>(44)) &&
         has(pawns_of<enemy>(p), s + FORWARD<side>);
}

// The side's knights; adds their tropism toward enemy_target.
template <int side>
inline void add_knight_terms(const BoardState& p, int enemy_target, int& r, int& tropism) {
  constexpr int enemy = ENEMY<side>;
  for (u64 set = knights_of<side>(p); set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int v = knight_outpost_values[side][s];
    if (v > 0 && !(pawns_of<enemy>(p) & adjacent_files_ahead<side>(s))) {
      r += v;
      int k = count(pawns_of<side>(p) & pawn_attackers_of<side>(s));
      if (k > 0) {
        // Defended, and no enemy minor that could ever exchange it.
        if (!knights_of<enemy>(p) && !(bishops_of<enemy>(p) & colour_of(s))) r += v;
        else r += k == 2 ? v : k == 1 ? v >> 1 : 0;
      }
      if ((s == relative_square<side>(43) || s == relative_square<side>(44)) &&
          has(pawns_of<enemy>(p), s + FORWARD<side>))
        r += 12;
    }
    r += knight_squares[side][s];
    tropism += knight_tropism[square_distance(s, enemy_target)];
  }
}

// The side's bishops: square, mobility and outpost; adds their tropism.
template <int side>
inline void add_bishop_terms(const BoardState& p, int enemy_target, int& r, int& tropism) {
  for (u64 set = bishops_of<side>(p); set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int mobility = diag_mobility_rl45[s][diag_byte_rl45(p, s)] + diag_mobility_rr45[s][diag_byte_rr45(p, s)];
    r += bishop_squares[side][s] + 3 * mobility;
    if (blocks_from_outpost<side>(p, s)) r += 12;
    tropism += bishop_tropism[square_distance(s, enemy_target)];
  }
}

// The bishop pair, a lone bishop among its own pawns or against knights, and the fianchetto.
template <int side>
inline void add_bishop_setting_terms(const BoardState& p, bool pawns_on_both_wings, int endgame, int& r) {
  constexpr int enemy = ENEMY<side>;
  const u64 bishops = bishops_of<side>(p), own_pawns = pawns_of<side>(p);
  int n = count(bishops);
  if (n >= 2) {
    r += bishop_pair_bonus[std::min(pawn_count_of<side>(p), 8)];
  } else if (n == 1) {
    r -= 4 * count(own_pawns & colour_of(lowest_square_in_set(bishops)));
    if (piece_units_of<side>(p) < 7 && !bishops_of<enemy>(p) && pawns_on_both_wings) r += 30;
  }
  if (!endgame && bishops) {
    auto at = [](int square) { return relative_square<side>(square); };
    int king = king_of<side>(p);
    if ((king & 7) >= 5 && !has(own_pawns, at(14)) && has(own_pawns, at(22)) && square_distance(king, at(14)) == 1 &&
        (bishops & corner_patterns[side == WHITE ? 1 : 3]))
      r += 10;
    if ((king & 7) <= 2 && !has(own_pawns, at(9)) && has(own_pawns, at(17)) && square_distance(king, at(9)) == 1 &&
        (bishops & corner_patterns[side == WHITE ? 0 : 2]))
      r += 10;
  }
}

// The side's rooks: files, passed pawns, the seventh rank; adds their tropism.
template <int side>
inline void add_rook_terms(const BoardState& p, const PawnTableEntry& pawns, u64 all_pawns, int enemy_target, int& r,
                           int& tropism) {
  constexpr int enemy = ENEMY<side>;
  const u64 own_pawns = pawns_of<side>(p), enemy_pawns = pawns_of<enemy>(p);
  const int enemy_king = king_of<enemy>(p), kf = file_of(enemy_target);
  const u64 open_file_squares = squares_of_files[pawns.open_files];
  for (u64 set = rooks_of<side>(p); set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int f = file_of(s), fd;
    u64 along_rank = rank_attacks[s][rank_byte(p, s)];
    r += rook_squares[side][s];
    if (!(all_pawns & file_mask[f])) {
      r += 24;
      fd = std::abs(f - kf);
    } else {
      if (pawns.open_files && !(along_rank & open_file_squares)) r -= 12;
      if (!(own_pawns & file_mask[f])) {
        r += 5;
        fd = std::abs(f - kf);
      } else {
        fd = (own_pawns & ray_ahead<side>(s)) ? 7 : std::abs(f - kf);
      }
    }
    if (!(rank_neighbours[s] & ~men_of<side>(p))) r -= 20;
    // Behind the side's passed pawn (less when an enemy man blocks it), and behind the enemy's.
    if (passed_files<side>(pawns) & (0x80 >> f)) {
      int front = most_advanced<side>(own_pawns & file_mask[f]);
      if (relative_rank<side>(s) < relative_rank<side>(front))
        r += (SIGN<side> * p.board[front + FORWARD<side>] < 0) ? 20 : 40;
    }
    if (passed_files<enemy>(pawns) & (0x80 >> f)) {
      int front = most_advanced<enemy>(enemy_pawns & file_mask[f]);
      if (relative_rank<side>(s) > relative_rank<side>(front)) r += 40;
    }
    if (relative_rank<side>(s) == 6 &&
        (relative_rank<side>(enemy_king) == 7 || (enemy_pawns & rank_mask[side == WHITE ? 6 : 1]))) {
      r += 30;
      const u64 inner = side == WHITE ? seventh_rank_inner : second_rank_inner;
      if (relative_rank<side>(enemy_king) == 7 && passed_files<side>(pawns) && !(inner & men_of<enemy>(p))) r += 20;
      if (along_rank & (rooks_of<side>(p) | queens_of<side>(p))) r += 16;
    }
    tropism += std::max(rook_file_tropism[fd], rook_tropism[square_distance(s, enemy_target)]);
  }
}

// The side's queens; adds their tropism, less for a queen far on the other wing.
template <int side>
inline void add_queen_terms(const BoardState& p, int enemy_target, int own_defects, int enemy_defects, int& r,
                            int& tropism) {
  constexpr int enemy = ENEMY<side>;
  const u64 own_pawns = pawns_of<side>(p);
  const int kf = file_of(enemy_target);
  for (u64 set = queens_of<side>(p); set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int f = file_of(s);
    r += queen_squares[side][s];
    if (relative_rank<side>(s) == 6 &&
        ((pawns_of<enemy>(p) & rank_mask[side == WHITE ? 6 : 1]) || relative_rank<side>(king_of<enemy>(p)) == 7) &&
        (rank_attacks[s][rank_byte(p, s)] & rooks_of<side>(p)))
      r += 10;
    int fd = (own_pawns & ray_ahead<side>(s)) ? 7 : std::abs(f - kf);
    tropism += std::max(queen_file_tropism[fd], queen_tropism[square_distance(s, enemy_target)]);
    if (enemy_defects > own_defects + 4) r += 30;
    if (pawn_count_of<side>(p) > 4 && ((f <= 1 && kf >= 5) || (f >= 6 && kf <= 2))) tropism = std::max(tropism - 8, -8);
  }
}

// The side's pieces gathering near the enemy king, weighted by that king's defects.
inline int score_tropism(int tropism, int enemy_defects) {
  return (king_defect_weight[enemy_defects] * tropism_values[std::clamp(tropism + 8, 0, 127)]) >> 4;
}

// A bishop shut in on a7/b8/h7/g8 (the side's view) by an enemy pawn.
template <int side>
inline bool has_trapped_bishop(const BoardState& p) {
  const u64 trap_squares = side == WHITE ? trapped_bishop_squares_white : trapped_bishop_squares_black;
  return bishop_is_trapped(bishops_of<side>(p) & trap_squares, pawns_of<ENEMY<side>>(p), -FORWARD<side>);
}

// What the piece terms of a side read besides the board: the king targets and
// defect counts that king safety left in the scratch words.
struct PieceTermInputs {
  int endgame, enemy_target, own_defects, enemy_defects;
  bool pawns_on_both_wings;
};

template <int side>
inline PieceTermInputs piece_term_inputs(u64 all_pawns, const int* scratch) {
  return {scratch[ENDGAME_EVALUATION], scratch[side == WHITE ? BLACK_KING_TARGET : WHITE_KING_TARGET],
          scratch[side == WHITE ? WHITE_KING_DEFECTS : BLACK_KING_DEFECTS],
          scratch[side == WHITE ? BLACK_KING_DEFECTS : WHITE_KING_DEFECTS],
          (all_pawns & files_f_to_h) && (all_pawns & files_a_to_c)};
}

// Every piece term of the side after the lazy exit, for the side.
template <int side>
inline int score_pieces_of(const BoardState& p, const PawnTableEntry& pawns, u64 all_pawns, const int* scratch) {
  const PieceTermInputs in = piece_term_inputs<side>(all_pawns, scratch);
  int r = 0, tropism = 0;
  add_king_placement_terms<side>(p, all_pawns, in.endgame, r);
  add_knight_terms<side>(p, in.enemy_target, r, tropism);
  add_bishop_terms<side>(p, in.enemy_target, r, tropism);
  add_bishop_setting_terms<side>(p, in.pawns_on_both_wings, in.endgame, r);
  add_rook_terms<side>(p, pawns, all_pawns, in.enemy_target, r, tropism);
  add_queen_terms<side>(p, in.enemy_target, in.own_defects, in.enemy_defects, r, tropism);
  return r + score_tropism(tropism, in.enemy_defects);
}

// The same terms one by one, for the tests.
template <int side>
PieceTerms piece_terms_of(const BoardState& p, const PawnTableEntry& pawns, u64 all_pawns, const int* scratch) {
  const PieceTermInputs in = piece_term_inputs<side>(all_pawns, scratch);
  PieceTerms t{};
  int tropism = 0;
  add_king_placement_terms<side>(p, all_pawns, in.endgame, t.king);
  add_knight_terms<side>(p, in.enemy_target, t.knights, tropism);
  add_bishop_terms<side>(p, in.enemy_target, t.bishops, tropism);
  add_bishop_setting_terms<side>(p, in.pawns_on_both_wings, in.endgame, t.bishop_setting);
  add_rook_terms<side>(p, pawns, all_pawns, in.enemy_target, t.rooks, tropism);
  add_queen_terms<side>(p, in.enemy_target, in.own_defects, in.enemy_defects, t.queens, tropism);
  t.tropism = score_tropism(tropism, in.enemy_defects);
  return t;
}

// Without pawns: the mating drive, a quarter of it for a side that cannot win.
int score_without_pawns(SearchContext* context, int e, int can_win, int wtm) {
  const int draw_white = game.draw_value_by_side[WHITE];
  e += score_mating_drive(context);
  if (e > draw_white && !(can_win & WHITE_CAN_WIN)) e >>= 2;
  if (e < draw_white && !(can_win & BLACK_CAN_WIN)) e >>= 2;
  return wtm ? e : -e;
}

// The pawn structure: the context's last entry, then the shared table, then computation.
int probe_pawn_structure(SearchContext* context) {
  const BoardState& p = context->position;
  context->statistics[STAT_PAWN_PROBES]++;
  PawnTableEntry& pawns = context->pawn_entry_copy;
  if (pawns.key == p.pawn_hash_key) {
    context->statistics[STAT_PAWN_HITS]++;
    return pawns.score;
  }
  PawnTableEntry* slot = pawn_table_slot(p.pawn_hash_key);
  if (load_pawn_slot(slot, p.pawn_hash_key, &pawns)) {
    context->statistics[STAT_PAWN_HITS]++;
    return pawns.score;
  }
  return evaluate_pawn_structure(context, slot);
}

// Passed pawns, with the races when the other side has no pieces left.
int score_passed_pawn_terms(SearchContext* context, int wtm) {
  const BoardState& p = context->position;
  const PawnTableEntry& pawns = context->pawn_entry_copy;
  if (!(pawns.white_passed_files | pawns.black_passed_files)) return 0;
  int g = score_passed_pawns(context);
  if ((p.white_pieces == 0 && pawns.black_passed_files) || (p.black_pieces == 0 && pawns.white_passed_files))
    g += score_pawn_races(context, wtm);
  return g * options.ppscale / 100;
}

// Outside passed pawns, weighted by the defender's piece units.
int score_outside_passers(const BoardState& p, const PawnTableEntry& pawns) {
  // Promotions can push the piece units past the table's end.
  auto weight = [](int units) {
    return passer_weight_by_pieces[std::min<int>(std::max(units, 0), passer_weight_by_pieces.size() - 1)];
  };
  int u_white = weight(p.white_pieces), u_black = weight(p.black_pieces);
  int f = pawns.outside_passer_flags, t = 0;
  if (f & 0x10) t = 3 * u_black;
  else if (f & 0x20) t = -3 * u_white;
  if (f & 2) t += 2 * u_black;
  else if (f & 1) t += u_black;
  if (f & 8) t -= 2 * u_white;
  else if (f & 4) t -= u_white;
  return t * options.ppscale / 100;
}

// King and pawns only: a king that reaches the far side of the enemy pawns first.
int score_king_beside_pawns(const BoardState& p, const PawnTableEntry& pawns, int wtm) {
  int wkf = file_of(p.white_king), bkf = file_of(p.black_king), m = wtm, s = 0;
  if (m + wkf > bkf + 1) {
    if (wkf < leftmost_file[pawns.black_pawn_files]) s = 150;
  } else if (wkf - m < bkf - 1) {
    if (wkf > rightmost_file[pawns.black_pawn_files]) s = 150;
  }
  if (bkf > m + wkf) {
    if (bkf < leftmost_file[pawns.white_pawn_files]) s -= 150;
  } else if (bkf < wkf - m) {
    if (bkf > rightmost_file[pawns.white_pawn_files]) s -= 150;
  }
  return s * options.ppscale / 100;
}

// Against a side without pieces: passed and candidate pawns spread wide apart.
template <int side>
int score_passer_spread(const BoardState& p, const PawnTableEntry& pawns) {
  if (piece_units_of<ENEMY<side>>(p) != 0) return 0;
  int g = widest_file_gap[passed_files<side>(pawns) | candidate_files<side>(pawns)];
  return g > 1 ? 48 * (g - 1) : 0;
}

int score_pieceless_sides(const BoardState& p, const PawnTableEntry& pawns, int wtm) {
  if (p.white_pieces == 0 && p.black_pieces == 0) return score_king_beside_pawns(p, pawns, wtm);
  return score_passer_spread<WHITE>(p, pawns) - score_passer_spread<BLACK>(p, pawns);
}

// King safety before the endgame; sets the scratch words the piece terms read.
int score_king_safety_step(SearchContext* context, int ply) {
  const BoardState& p = context->position;
  int* scratch = context->evaluation_scratch;
  int endgame = (p.white_pieces > 14 && p.black_pieces > 14) ? 0 : 1;
  scratch[ENDGAME_EVALUATION] = endgame;
  scratch[WHITE_KING_TARGET] = p.white_king;
  scratch[BLACK_KING_TARGET] = p.black_king;
  scratch[WHITE_KING_DEFECTS] = scratch[BLACK_KING_DEFECTS] = 0;
  return endgame ? 0 : score_king_safety(context, ply);
}

// Opposite-coloured bishops: the positional part, or all of it, shrinks.
int scale_for_opposite_bishops(const BoardState& p, int e) {
  const int wp = p.white_pieces, bp = p.black_pieces;
  if (wp > 11 || bp > 11 || count(p.w_bishop) != 1 || count(p.b_bishop) != 1 ||
      colour_of(lowest_square_in_set(p.w_bishop)) == colour_of(lowest_square_in_set(p.b_bishop)))
    return e;
  int m = p.material_evaluation;
  if (std::abs(m) > 200) {
    if (wp == 3 && bp == 3) return e >> 1;
    if (wp == bp) return m + ((e - m) >> 1);
  } else if (wp == 3 && bp == 3) {
    return e >> 2;
  }
  return e;
}

// A side that cannot win gets at most the draw value.
int clamp_for_drawishness(int e, int can_win) {
  const int draw_white = game.draw_value_by_side[WHITE];
  if (can_win == BLACK_CAN_WIN) return std::min(e, draw_white);
  if (can_win == WHITE_CAN_WIN) return std::max(e, draw_white);
  return e;
}

// The lazy margin follows the largest swing of the piece terms; quiescence reads the gap.
void note_positional_swing(const BoardState& p, int e, int lazy_point, int margin) {
  int swing = std::abs(e - lazy_point);
  if (swing > margin) store_relaxed(search_globals.lazy_margin, swing);
  int gap = std::abs(e - p.material_evaluation);
  if (gap > load_relaxed(search_globals.max_positional_gap)) store_relaxed(search_globals.max_positional_gap, gap);
}

}  // namespace

int refine_can_win_black_pawns(SearchContext* context, int can_win) {
  const BoardState& p = context->position;
  return apply_minor_piece_rules(p, analyse_rook_pawns<BLACK>(p, can_win));
}

int refine_can_win_white_pawns(SearchContext* context, int can_win) {
  const BoardState& p = context->position;
  can_win = analyse_rook_pawns<WHITE>(p, can_win);
  if (only_rook_pawns(p.b_pawn, p.black_pieces)) can_win = analyse_rook_pawns<BLACK>(p, can_win);
  return apply_minor_piece_rules(p, can_win);
}

namespace {

// The side's bare king on the edge, the enemy king in front of it and every
// neighbour along the edge attacked: 1; no flight square: 0; else `value`.
template <int side>
int king_area_covered(SearchContext* context, int value) {
  const BoardState& p = context->position;
  const int king = king_of<side>(p);
  if (!has(edge_guard_squares[king], king_of<ENEMY<side>>(p))) return value;
  for (u64 set = edge_neighbour_squares[king]; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    if (!square_under_attack(context, s, ENEMY<side>)) return 0;
  }
  return 1;
}

}  // namespace

int white_king_area_covered(SearchContext* context, int value) { return king_area_covered<WHITE>(context, value); }

int black_king_area_covered(SearchContext* context, int value) { return king_area_covered<BLACK>(context, value); }

namespace {

// Inline: score_position calls it for every position it sees.
inline int material_with_imbalance(const BoardState& p) {
  int r = p.material_evaluation;
  if (p.white_pieces < 4 && p.black_pieces < 4) return r;
  int d_min = p.white_minors - p.black_minors, d_maj = p.white_majors - p.black_majors;
  if (d_min != 0) {
    if (d_maj == 0) return r + (d_min > 0 ? 120 : -120);
    if (d_maj == -1) return r + (d_min >= 2 ? 120 : d_min == 1 ? -30 : 0);
    if (d_maj == 1) return r + (d_min <= -2 ? -120 : d_min == -1 ? 30 : 0);
    if (d_maj == 2 || d_maj == -2) return r + (d_min >= 3 ? 120 : d_min <= -3 ? -120 : 0);
    return r;
  }
  if (d_maj != 0) return r + (d_maj > 0 ? 120 : -120);
  if (p.w_queen && !p.b_queen) return r + 60;
  if (p.b_queen && !p.w_queen) return r - 60;
  return r;
}

}  // namespace

int score_material_imbalance(SearchContext* context) { return material_with_imbalance(context->position); }

// Used without pawns to push the weaker king towards mate. Bishop and knight need a corner of the
// bishop's colour, hence separate tables. Elsewhere the stronger side gains as the kings close in:
// distance 2 adds 15, distance 3 nothing and distance 7 takes off 60.
int score_mating_drive(SearchContext* context) {
  const BoardState& p = context->position;
  bool no_pawns = !(p.w_pawn | p.b_pawn);
  if (p.black_pieces == 0 && p.white_pieces == 6 && no_pawns && p.w_bishop && p.w_knight)
    return (p.w_bishop & dark_squares) ? kbn_dark_corner_values[p.black_king] : kbn_light_corner_values[p.black_king];
  if (p.white_pieces == 0 && p.black_pieces == 6 && no_pawns && p.b_bishop && p.b_knight)
    return (p.b_bishop & dark_squares) ? -kbn_dark_corner_values[p.white_king] : -kbn_light_corner_values[p.white_king];
  int m = p.material_evaluation, d = square_distance(p.white_king, p.black_king);
  if (m > 0) return mating_edge_values[p.black_king] - 15 * d + 45;
  if (m < 0) return -mating_edge_values[p.white_king] + 15 * d - 45;
  return 0;
}

PieceTerms score_piece_terms(SearchContext* context, int side) {
  const BoardState& p = context->position;
  const PawnTableEntry& pawns = context->pawn_entry_copy;
  if (side == WHITE) return piece_terms_of<WHITE>(p, pawns, context->all_pawns, context->evaluation_scratch);
  return piece_terms_of<BLACK>(p, pawns, context->all_pawns, context->evaluation_scratch);
}

int score_position(SearchContext* context, int ply, int wtm, int alpha, int beta) {
  const BoardState& p = context->position;

  int can_win = analyse_drawishness(context, wtm);
  if (can_win == 0 && (p.w_pawn | p.b_pawn)) return game.draw_value_by_side[wtm];

  int e = material_with_imbalance(p);
  const u64 all_pawns = p.w_pawn | p.b_pawn;
  context->all_pawns = all_pawns;
  if (!all_pawns) return score_without_pawns(context, e, can_win, wtm);

  e += probe_pawn_structure(context);
  const PawnTableEntry& pawns = context->pawn_entry_copy;
  e += score_passed_pawn_terms(context, wtm);
  e += score_outside_passers(p, pawns);
  e += score_pieceless_sides(p, pawns, wtm);
  if (has_trapped_bishop<WHITE>(p)) e -= TRAPPED_BISHOP;
  if (has_trapped_bishop<BLACK>(p)) e += TRAPPED_BISHOP;
  if (context->ply_state[1].white_castling != 0) e += score_castling_prospects_white(context, ply);
  if (context->ply_state[1].black_castling != 0) e += score_castling_prospects_black(context, ply);
  e += score_king_safety_step(context, ply);

  // Lazy exit: far enough outside the window, the piece terms cannot bring it back.
  const int margin = load_relaxed(search_globals.lazy_margin);
  if (can_win == (WHITE_CAN_WIN | BLACK_CAN_WIN)) {
    int s = wtm ? e : -e;
    if (s - margin >= beta) return beta;
    if (alpha >= s + margin) return alpha;
  }
  const int lazy_point = e;
  context->statistics[STAT_EVALUATIONS]++;

  const int* scratch = context->evaluation_scratch;
  e += score_pieces_of<WHITE>(p, pawns, all_pawns, scratch) - score_pieces_of<BLACK>(p, pawns, all_pawns, scratch);
  e = scale_for_opposite_bishops(p, e);
  e = clamp_for_drawishness(e, can_win);
  note_positional_swing(p, e, lazy_point, margin);
  return wtm ? e : -e;
}
