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

int load_relaxed(const int32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
void store_relaxed(int32_t& word, int value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

template <int side>
constexpr int CAN_WIN = side == WHITE ? WHITE_CAN_WIN : BLACK_CAN_WIN;

template <int side>
inline int minors_of(const BoardState& p) {
  return side == WHITE ? p.white_minors : p.black_minors;
}
template <int side>
inline int majors_of(const BoardState& p) {
  return side == WHITE ? p.white_majors : p.black_majors;
}

// Without pawns: two minors cannot beat one, and two knights cannot beat a bare king.
template <int side>
int apply_minor_piece_rules_for(const BoardState& p, int can_win) {
  constexpr int enemy = ENEMY<side>;
  if (pawn_count_of<side>(p) != 0 || piece_units_of<side>(p) != 6) return can_win;
  if (piece_units_of<enemy>(p) == 3 && (knights_of<side>(p) || !knights_of<enemy>(p))) can_win &= ~CAN_WIN<side>;
  if (!bishops_of<side>(p) && pawn_count_of<enemy>(p) == 0 && piece_units_of<enemy>(p) == 0)
    can_win &= ~CAN_WIN<side>;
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
    if (only_rook_pawns(p.w_pawn, wp))
      can_win = refine_can_win_white_pawns(context, can_win);
    else if (only_rook_pawns(p.b_pawn, bp))
      can_win = refine_can_win_black_pawns(context, can_win);
    else
      can_win = apply_minor_piece_rules(p, can_win);
  }

  if (wtm && wp + p.white_pawns == 0 && white_king_area_covered(context, 0) == 1) can_win = 0;
  if (!wtm && bp + p.black_pawns == 0 && black_king_area_covered(context, 0) == 1) can_win = 0;
  return can_win;
}

int score_kings(const BoardState& p, u64 all_pawns, int endgame) {
  int e = 0;
  if (endgame) {
    const SidedSquareTable* table = endgame_king_table(all_pawns);
    if (table) e += (*table)[WHITE][p.white_king] - (*table)[BLACK][p.black_king];
  }
  int wk = p.white_king, bk = p.black_king;
  // No luft: every pawn in front of the back-rank king still at home.
  if (rank_of(wk) == 0 && !(king_attacks[wk] & rank_mask[1] & ~p.w_pawn)) e -= 12;
  if (rank_of(bk) == 7 && !(king_attacks[bk] & rank_mask[6] & ~p.b_pawn)) e += 12;
  // A rook shut in by its own uncastled king.
  static constexpr int white_kings[6] = {0, 1, 2, 7, 6, 5};
  for (int i = 0; i < 6; i++) {
    if (wk == white_kings[i] && (p.w_rook & trapped_rook_squares_white[i])) e -= 30;
    if (bk == (white_kings[i] ^ 56) && (p.b_rook & trapped_rook_squares_black[i])) e += 30;
  }
  return e;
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

int score_material_imbalance(SearchContext* context) {
  const BoardState& p = context->position;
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

int score_position(SearchContext* context, int ply, int wtm, int alpha, int beta) {
  const BoardState& p = context->position;
  const int wp = p.white_pieces, bp = p.black_pieces;
  const int draw_white = game.draw_value_by_side[WHITE];

  int can_win = analyse_drawishness(context, wtm);
  if (can_win == 0 && (p.w_pawn | p.b_pawn)) return game.draw_value_by_side[wtm];

  int e = score_material_imbalance(context);
  u64 all_pawns = p.w_pawn | p.b_pawn;
  context->all_pawns = all_pawns;

  if (!all_pawns) {
    e += score_mating_drive(context);
    if (e > draw_white && !(can_win & WHITE_CAN_WIN)) e >>= 2;
    if (e < draw_white && !(can_win & BLACK_CAN_WIN)) e >>= 2;
    return wtm ? e : -e;
  }

  // Pawn structure: the context's last entry, then the shared table, then computation.
  context->statistics[STAT_PAWN_PROBES]++;
  PawnTableEntry& pawns = context->pawn_entry_copy;
  if (pawns.key == p.pawn_hash_key) {
    context->statistics[STAT_PAWN_HITS]++;
    e += pawns.score;
  } else {
    PawnTableEntry* slot = pawn_table_slot(p.pawn_hash_key);
    if (load_pawn_slot(slot, p.pawn_hash_key, &pawns)) {
      context->statistics[STAT_PAWN_HITS]++;
      e += pawns.score;
    } else {
      e += evaluate_pawn_structure(context, slot);
    }
  }

  if (pawns.white_passed_files | pawns.black_passed_files) {
    int g = score_passed_pawns(context);
    if ((wp == 0 && pawns.black_passed_files) || (bp == 0 && pawns.white_passed_files))
      g += score_pawn_races(context, wtm);
    e += g * options.ppscale / 100;
  }

  {
    // Promotions can push the piece units past the table's end.
    int u_white = passer_weight_by_pieces[std::min<int>(std::max(wp, 0), passer_weight_by_pieces.size() - 1)];
    int u_black = passer_weight_by_pieces[std::min<int>(std::max(bp, 0), passer_weight_by_pieces.size() - 1)];
    int f = pawns.outside_passer_flags, t = 0;
    if (f & 0x10)
      t = 3 * u_black;
    else if (f & 0x20)
      t = -3 * u_white;
    if (f & 2)
      t += 2 * u_black;
    else if (f & 1)
      t += u_black;
    if (f & 8)
      t -= 2 * u_white;
    else if (f & 4)
      t -= u_white;
    e += t * options.ppscale / 100;
  }

  if (wp == 0 && bp == 0) {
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
    e += s * options.ppscale / 100;
  } else {
    if (bp == 0) {
      int g = widest_file_gap[pawns.white_passed_files | pawns.white_candidate_files];
      if (g > 1) e += 48 * (g - 1);
    }
    if (wp == 0) {
      int g = widest_file_gap[pawns.black_passed_files | pawns.black_candidate_files];
      if (g > 1) e -= 48 * (g - 1);
    }
  }

  if (bishop_is_trapped(p.w_bishop & trapped_bishop_squares_white, p.b_pawn, -8)) e -= TRAPPED_BISHOP;
  if (bishop_is_trapped(p.b_bishop & trapped_bishop_squares_black, p.w_pawn, 8)) e += TRAPPED_BISHOP;

  if (context->ply_state[1].white_castling != 0) e += score_castling_prospects_white(context, ply);
  if (context->ply_state[1].black_castling != 0) e += score_castling_prospects_black(context, ply);

  int* scratch = context->evaluation_scratch;
  int endgame = (wp > 14 && bp > 14) ? 0 : 1;
  scratch[ENDGAME_EVALUATION] = endgame;
  scratch[WHITE_KING_TARGET] = p.white_king;
  scratch[BLACK_KING_TARGET] = p.black_king;
  scratch[WHITE_KING_DEFECTS] = scratch[BLACK_KING_DEFECTS] = 0;
  if (!endgame) e += score_king_safety(context, ply);

  const int margin = load_relaxed(search_globals.lazy_margin);
  if (can_win == (WHITE_CAN_WIN | BLACK_CAN_WIN)) {
    int s = wtm ? e : -e;
    if (s - margin >= beta) return beta;
    if (alpha >= s + margin) return alpha;
  }
  const int lazy_point = e;
  context->statistics[STAT_EVALUATIONS]++;

  e += score_kings(p, all_pawns, endgame);

  const int white_target = scratch[WHITE_KING_TARGET], black_target = scratch[BLACK_KING_TARGET];
  int n_white = 0, n_black = 0;

  for (u64 set = p.w_knight; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int v = knight_outpost_values[WHITE][s];
    if (v > 0 && !(p.b_pawn & adjacent_files_above[s])) {
      e += v;
      int k = count(p.w_pawn & pawn_attackers_white[s]);
      if (k > 0) {
        if (!p.b_knight && !(p.b_bishop & colour_of(s)))
          e += v;
        else
          e += k == 2 ? v : k == 1 ? v >> 1 : 0;
      }
      if ((s == 43 || s == 44) && has(p.b_pawn, s + 8)) e += 12;
    }
    e += knight_squares[WHITE][s];
    n_white += knight_tropism[square_distance(s, black_target)];
  }
  for (u64 set = p.b_knight; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int v = knight_outpost_values[BLACK][s];
    if (v > 0 && !(p.w_pawn & adjacent_files_below[s])) {
      e -= v;
      int k = count(p.b_pawn & pawn_attackers_black[s]);
      if (k > 0) {
        if (!p.w_knight && !(p.w_bishop & colour_of(s)))
          e -= v;
        else
          e -= k == 2 ? v : k == 1 ? v >> 1 : 0;
      }
      if ((s == 19 || s == 20) && has(p.w_pawn, s - 8)) e -= 12;
    }
    e -= knight_squares[BLACK][s];
    n_black += knight_tropism[square_distance(s, white_target)];
  }

  for (u64 set = p.w_bishop; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int mobility = diag_mobility_rl45[s][diag_byte_rl45(p, s)] + diag_mobility_rr45[s][diag_byte_rr45(p, s)];
    e += bishop_squares[WHITE][s] + 3 * mobility;
    if (knight_outpost_values[WHITE][s] > 0 && !(p.b_pawn & adjacent_files_above[s]) && (s == 43 || s == 44) &&
        has(p.b_pawn, s + 8))
      e += 12;
    n_white += bishop_tropism[square_distance(s, black_target)];
  }
  for (u64 set = p.b_bishop; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    int mobility = diag_mobility_rl45[s][diag_byte_rl45(p, s)] + diag_mobility_rr45[s][diag_byte_rr45(p, s)];
    e -= bishop_squares[BLACK][s] + 3 * mobility;
    if (knight_outpost_values[BLACK][s] > 0 && !(p.w_pawn & adjacent_files_below[s]) && (s == 19 || s == 20) &&
        has(p.w_pawn, s - 8))
      e -= 12;
    n_black += bishop_tropism[square_distance(s, white_target)];
  }

  bool pawns_on_both_wings = (all_pawns & files_f_to_h) && (all_pawns & files_a_to_c);
  int white_bishops = count(p.w_bishop), black_bishops = count(p.b_bishop);
  if (white_bishops >= 2) {
    e += bishop_pair_bonus[std::min<int>(p.white_pawns, 8)];
  } else if (white_bishops == 1) {
    e -= 4 * count(p.w_pawn & colour_of(lowest_square_in_set(p.w_bishop)));
    if (wp < 7 && !p.b_bishop && pawns_on_both_wings) e += 30;
  }
  if (!endgame && p.w_bishop) {
    int wk = p.white_king;
    if ((wk & 7) >= 5 && !has(p.w_pawn, 14) && has(p.w_pawn, 22) && square_distance(wk, 14) == 1 &&
        (p.w_bishop & corner_patterns[1]))
      e += 10;
    if ((wk & 7) <= 2 && !has(p.w_pawn, 9) && has(p.w_pawn, 17) && square_distance(wk, 9) == 1 &&
        (p.w_bishop & corner_patterns[0]))
      e += 10;
  }
  if (black_bishops >= 2) {
    e -= bishop_pair_bonus[std::min<int>(p.black_pawns, 8)];
  } else if (black_bishops == 1) {
    e += 4 * count(p.b_pawn & colour_of(lowest_square_in_set(p.b_bishop)));
    if (bp < 7 && !p.w_bishop && pawns_on_both_wings) e -= 30;
  }
  if (!endgame && p.b_bishop) {
    int bk = p.black_king;
    if ((bk & 7) >= 5 && !has(p.b_pawn, 54) && has(p.b_pawn, 46) && square_distance(bk, 54) == 1 &&
        (p.b_bishop & corner_patterns[3]))
      e -= 10;
    if ((bk & 7) <= 2 && !has(p.b_pawn, 49) && has(p.b_pawn, 41) && square_distance(bk, 49) == 1 &&
        (p.b_bishop & corner_patterns[2]))
      e -= 10;
  }

  const u64 open_file_squares = squares_of_files[pawns.open_files];
  {
    int kf = file_of(black_target);
    for (u64 set = p.w_rook; set;) {
      int s = lowest_square_in_set(set);
      set &= square_clear_mask[s];
      int f = file_of(s), fd;
      u64 along_rank = rank_attacks[s][rank_byte(p, s)];
      e += rook_squares[WHITE][s];
      if (!(all_pawns & file_mask[f])) {
        e += 24;
        fd = std::abs(f - kf);
      } else {
        if (pawns.open_files && !(along_rank & open_file_squares)) e -= 12;
        if (!(p.w_pawn & file_mask[f])) {
          e += 5;
          fd = std::abs(f - kf);
        } else {
          fd = (p.w_pawn & ray_up[s]) ? 7 : std::abs(f - kf);
        }
      }
      if (!(rank_neighbours[s] & ~p.white_occupied)) e -= 20;
      if (pawns.white_passed_files & (0x80 >> f)) {
        int front = highest_square_in_set(p.w_pawn & file_mask[f]);
        if (s < front) e += p.board[front + 8] < 0 ? 20 : 40;
      }
      if (pawns.black_passed_files & (0x80 >> f)) {
        int front = lowest_square_in_set(p.b_pawn & file_mask[f]);
        if (s > front) e += 40;
      }
      if (rank_of(s) == 6 && (rank_of(p.black_king) == 7 || (p.b_pawn & rank_mask[6]))) {
        e += 30;
        if (rank_of(p.black_king) == 7 && pawns.white_passed_files && !(seventh_rank_inner & p.black_occupied))
          e += 20;
        if (along_rank & (p.w_rook | p.w_queen)) e += 16;
      }
      n_white += std::max(rook_file_tropism[fd], rook_tropism[square_distance(s, black_target)]);
    }
  }
  {
    int kf = file_of(white_target);
    for (u64 set = p.b_rook; set;) {
      int s = lowest_square_in_set(set);
      set &= square_clear_mask[s];
      int f = file_of(s), fd;
      u64 along_rank = rank_attacks[s][rank_byte(p, s)];
      e -= rook_squares[BLACK][s];
      if (!(all_pawns & file_mask[f])) {
        e -= 24;
        fd = std::abs(f - kf);
      } else {
        if (pawns.open_files && !(along_rank & open_file_squares)) e += 12;
        if (!(p.b_pawn & file_mask[f])) {
          e -= 5;
          fd = std::abs(f - kf);
        } else {
          fd = (p.b_pawn & ray_down[s]) ? 7 : std::abs(f - kf);
        }
      }
      if (!(rank_neighbours[s] & ~p.black_occupied)) e += 20;
      if (pawns.black_passed_files & (0x80 >> f)) {
        int front = lowest_square_in_set(p.b_pawn & file_mask[f]);
        if (s > front) e -= p.board[front - 8] > 0 ? 20 : 40;
      }
      if (pawns.white_passed_files & (0x80 >> f)) {
        int front = highest_square_in_set(p.w_pawn & file_mask[f]);
        if (s < front) e -= 40;
      }
      if (rank_of(s) == 1 && (rank_of(p.white_king) == 0 || (p.w_pawn & rank_mask[1]))) {
        e -= 30;
        if (rank_of(p.white_king) == 0 && pawns.black_passed_files && !(second_rank_inner & p.white_occupied))
          e -= 20;
        if (along_rank & (p.b_rook | p.b_queen)) e -= 16;
      }
      n_black += std::max(rook_file_tropism[fd], rook_tropism[square_distance(s, white_target)]);
    }
  }

  const int white_defects = scratch[WHITE_KING_DEFECTS], black_defects = scratch[BLACK_KING_DEFECTS];
  {
    int kf = file_of(black_target);
    for (u64 set = p.w_queen; set;) {
      int s = lowest_square_in_set(set);
      set &= square_clear_mask[s];
      int f = file_of(s);
      e += queen_squares[WHITE][s];
      if (rank_of(s) == 6 && ((p.b_pawn & rank_mask[6]) || rank_of(p.black_king) == 7) &&
          (rank_attacks[s][rank_byte(p, s)] & p.w_rook))
        e += 10;
      int fd = (p.w_pawn & ray_up[s]) ? 7 : std::abs(f - kf);
      n_white += std::max(queen_file_tropism[fd], queen_tropism[square_distance(s, black_target)]);
      if (black_defects > white_defects + 4) e += 30;
      if (p.white_pawns > 4 && ((f <= 1 && kf >= 5) || (f >= 6 && kf <= 2))) n_white = std::max(n_white - 8, -8);
    }
  }
  {
    int kf = file_of(white_target);
    for (u64 set = p.b_queen; set;) {
      int s = lowest_square_in_set(set);
      set &= square_clear_mask[s];
      int f = file_of(s);
      e -= queen_squares[BLACK][s];
      if (rank_of(s) == 1 && ((p.w_pawn & rank_mask[1]) || rank_of(p.white_king) == 0) &&
          (rank_attacks[s][rank_byte(p, s)] & p.b_rook))
        e -= 10;
      int fd = (p.b_pawn & ray_down[s]) ? 7 : std::abs(f - kf);
      n_black += std::max(queen_file_tropism[fd], queen_tropism[square_distance(s, white_target)]);
      if (white_defects > black_defects + 4) e -= 30;
      if (p.black_pawns > 4 && ((f <= 1 && kf >= 5) || (f >= 6 && kf <= 2))) n_black = std::max(n_black - 8, -8);
    }
  }

  auto tropism_index = [](int n) { return std::clamp(n + 8, 0, 127); };
  e += (king_defect_weight[black_defects] * tropism_values[tropism_index(n_white)]) >> 4;
  e -= (king_defect_weight[white_defects] * tropism_values[tropism_index(n_black)]) >> 4;

  if (wp <= 11 && bp <= 11 && white_bishops == 1 && black_bishops == 1 &&
      colour_of(lowest_square_in_set(p.w_bishop)) != colour_of(lowest_square_in_set(p.b_bishop))) {
    int m = p.material_evaluation;
    if (std::abs(m) > 200) {
      if (wp == 3 && bp == 3)
        e >>= 1;
      else if (wp == bp)
        e = m + ((e - m) >> 1);
    } else if (wp == 3 && bp == 3) {
      e >>= 2;
    }
  }

  if (can_win == BLACK_CAN_WIN)
    e = std::min(e, draw_white);
  else if (can_win == WHITE_CAN_WIN)
    e = std::max(e, draw_white);

  int swing = std::abs(e - lazy_point);
  if (swing > margin) store_relaxed(search_globals.lazy_margin, swing);
  int gap = std::abs(e - p.material_evaluation);
  if (gap > load_relaxed(search_globals.max_positional_gap)) store_relaxed(search_globals.max_positional_gap, gap);
  return wtm ? e : -e;
}
