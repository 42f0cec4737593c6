#include "evaluation/pawns.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/tables.h"
#include "core/state.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
#include "evaluation/square_tables.h"
#include "core/pawn_entry.h"

namespace {

// Indexed by rank (White's view; Black reads 7 - rank).
constexpr int passed_pawn_value[8] = {0, 8, 16, 32, 60, 120, 160, 0};
constexpr int hidden_passer_value = 16;
constexpr int doubled_pawn_penalty[7] = {0, 0, 5, 10, 20, 25, 30};
constexpr int isolated_pawn_penalty[9] = {0, 12, 24, 56, 66, 80, 90, 100, 110};
constexpr int isolated_open_penalty[9] = {0, 5, 10, 15, 20, 25, 30, 35, 40};
constexpr int open_file_defects[4] = {0, 8, 13, 16};
constexpr int half_open_defects[4] = {0, 3, 7, 9};
constexpr int passer_king_escort[8] = {0, 0, 0, 0, 12, 60, 100, 0};
constexpr int passer_blocked_penalty[8] = {0, 8, 12, 16, 30, 45, 60, 0};
constexpr int connected_passer_bonus[8] = {0, 0, 0, 12, 24, 48, 100, 0};

constexpr int RACE_WIN = 525;
constexpr int RUNNER_BASE = 575;
constexpr int NO_RUNNER = 8;

// Squares on rank r and above; on rank r and below.
constexpr u64 ranks_from(int r) { return r <= 0 ? ~u64(0) : (u64(1) << (64 - 8 * r)) - 1; }
constexpr u64 ranks_up_to(int r) { return r >= 7 ? ~u64(0) : ~u64(0) << (56 - 8 * r); }

constexpr uint8_t file_bit(int f) { return uint8_t(0x80 >> f); }

inline bool is_pawn(int8_t code) { return code == 1 || code == -1; }
inline bool has(u64 set, int square) { return (set & square_mask[square]) != 0; }
inline bool holds_all(u64 set, u64 squares) { return (set & squares) == squares; }
inline int count(u64 set) { return count_bits(set); }

using AliasedWord = uint64_t __attribute__((may_alias));

// The table's words are read and written one 64-bit word at a time, so a
// concurrent writer can tear an entry only between words, which the folded key catches.
inline uint64_t load_word(const void* base, int index) {
  return __atomic_load_n(reinterpret_cast<const AliasedWord*>(base) + index, __ATOMIC_RELAXED);
}
inline void store_word(void* base, int index, uint64_t value) {
  __atomic_store_n(reinterpret_cast<AliasedWord*>(base) + index, value, __ATOMIC_RELAXED);
}

// Shelter counters of one wing.
struct WingCount {
  int open, white_missing, black_missing, white_defects, black_defects;
};

void count_shelter_file(WingCount& c, int file, bool white_part, bool black_part, int extra_file, u64 wp, u64 bp) {
  u64 on_file = file_mask[file];
  if (!((wp | bp) & on_file)) {
    c.open++;
    return;
  }
  if (white_part) {
    if (!(wp & on_file)) {
      c.white_missing++;
    } else if (!has(wp, 8 + file)) {
      c.white_defects++;
      if (!has(wp, 16 + file)) c.white_defects++;
      if (file == extra_file) c.white_defects++;
    }
  }
  if (black_part) {
    if (!(bp & on_file)) {
      c.black_missing++;
    } else if (!has(bp, 48 + file)) {
      c.black_defects++;
      if (!has(bp, 40 + file)) c.black_defects++;
      if (file == extra_file) c.black_defects++;
    }
  }
}

void count_wing(WingCount& c, const int files[3], int extra_file, u64 wp, u64 bp) {
  for (int k = 0; k < 3; k++) {
    // The third file counts only when the nearer two already show a weakness.
    bool white_part = k != 2 || c.open + c.black_missing + c.white_defects + c.white_missing > 0;
    bool black_part = k != 2 || c.open + c.black_missing + c.white_missing + c.black_defects > 0;
    count_shelter_file(c, files[k], white_part, black_part, extra_file, wp, bp);
  }
}

// The pawn entry holds its score in 16 bits.
int clamp_score(int v) { return std::clamp(v, int(INT16_MIN), int(INT16_MAX)); }

// Can a supporter on this file walk up (White) beside the pawn of rank r?
bool white_supporter_reaches(const BoardState& p, u64 supporters, int file, int r) {
  if (file < 0 || file > 7) return false;
  u64 on_file = supporters & file_mask[file];
  if (!on_file) return false;
  int start = highest_square_in_set(on_file);
  for (int q = start; rank_of(q) < r; q += 8) {
    if (q != start && p.board[q] != 0) return false;
    if (p.b_pawn & pawn_attackers_black[q]) return false;
  }
  return true;
}

bool black_supporter_reaches(const BoardState& p, u64 supporters, int file, int r) {
  if (file < 0 || file > 7) return false;
  u64 on_file = supporters & file_mask[file];
  if (!on_file) return false;
  int start = lowest_square_in_set(on_file);
  for (int q = start; rank_of(q) > r; q -= 8) {
    if (q != start && p.board[q] != 0) return false;
    if (p.w_pawn & pawn_attackers_white[q]) return false;
  }
  return true;
}

struct SideTally {
  int isolated, isolated_open, mobile;
};

// White's pawns, highest square first; adds to a and fills White's facts.
void score_white_pawns(const BoardState& p, u64 span_w, PawnTableEntry& e, int& a, SideTally& t) {
  u64 wp = p.w_pawn, bp = p.b_pawn;
  for (u64 set = wp; set;) {
    int o = highest_square_in_set(set);
    set &= square_clear_mask[o];
    int f = file_of(o), r = rank_of(o);
    e.open_files &= uint8_t(~file_bit(f));
    a += pawn_squares[WHITE][o];
    bool isolated = !(wp & adjacent_files[o]);
    if (isolated) {
      t.isolated++;
      if (!(bp & ray_up[o])) t.isolated_open++;
    } else {
      bool mobile = true;
      for (int q = o, i = 0; i < 3 && q < 56; i++, q += 8) {
        int attackers = count(bp & pawn_attackers_black[q]);
        int defenders = count(span_w & pawn_attackers_white[q]);
        if (attackers - defenders > 1) {
          mobile = false;
          break;
        }
        if (attackers > 0) break;
        if (is_pawn(p.board[q + 8])) {
          mobile = false;
          break;
        }
      }
      if (mobile) t.mobile++;

      if (!(bp & ray_up[o])) {
        int d0 = count(wp & pawn_attackers_white[o]), a0 = count(bp & pawn_attackers_black[o]);
        int d1 = count(wp & pawn_attackers_white[o + 8]), a1 = count(bp & pawn_attackers_black[o + 8]);
        if (d0 <= a0 && a1 >= 1 && a1 >= d1) {
          u64 supporters = wp & adjacent_files_below[o];
          if (!white_supporter_reaches(p, supporters, f - 1, r) && !white_supporter_reaches(p, supporters, f + 1, r))
            a -= a1 - d1 == 2 ? 20 : 12;
        }
      }

      int on_file = count(wp & file_mask[f]);
      if (on_file > 1) a -= doubled_pawn_penalty[std::min(on_file, 6)];
      if (wp & pawn_neighbours[o]) a += 2;
    }

    if (!(bp & three_files_above[o])) {
      a += passed_pawn_value[r];
      if (wp & ray_down[o]) a -= passed_pawn_value[r] >> 1;
      e.white_passed_files |= file_bit(f);
      continue;
    }

    if (!(bp & file_mask[f]) && !isolated && !(bp & pawn_attackers_black[o])) {
      int supporters = 0, attackers = 1, j = o;
      for (; j < 48; j += 8) {
        if (is_pawn(p.board[j + 8])) break;
        supporters = count(span_w & pawn_attackers_white[j]);
        attackers = count(bp & pawn_attackers_black[j]);
        if (attackers > 0) break;
      }
      if (attackers <= supporters && !(bp & three_files_above[j + 8])) e.white_candidate_files |= file_bit(f);
    }

    if (!(e.white_candidate_files & file_bit(f)) && !(bp & file_mask[f])) {
      if (f <= 3) {
        if ((wp & file_mask[f + 1]) && (wp & file_mask[f + 2]) && !(bp & (file_mask[f + 2] | file_mask[f + 3])) &&
            count(bp & file_mask[f + 1]) <= 2)
          e.white_candidate_files |= file_bit(f);
      } else {
        if ((wp & file_mask[f - 1]) && (wp & file_mask[f - 2]) && !(bp & (file_mask[f - 2] | file_mask[f - 3])) &&
            count(bp & file_mask[f - 1]) <= 2)
          e.white_candidate_files |= file_bit(f);
      }
    }

    if (r == 5 && p.board[o + 8] == -1 && !(bp & three_files_above[o + 8])) {
      u64 upward = ranks_from(r);
      if (f < 7 && has(wp, o - 7) && !(bp & file_mask[f + 1] & upward) &&
          (f == 6 || !(bp & file_mask[f + 2] & upward)))
        a += hidden_passer_value;
      else if (f > 0 && has(wp, o - 9) && !(bp & file_mask[f - 1] & upward) &&
               (f == 1 || !(bp & file_mask[f - 2] & upward)))
        a += hidden_passer_value;
    }
  }
}

// Black's pawns, lowest square first; the mirror of White's with the signs turned.
void score_black_pawns(const BoardState& p, u64 span_b, PawnTableEntry& e, int& a, SideTally& t) {
  u64 wp = p.w_pawn, bp = p.b_pawn;
  for (u64 set = bp; set;) {
    int o = lowest_square_in_set(set);
    set &= square_clear_mask[o];
    int f = file_of(o), r = rank_of(o);
    e.open_files &= uint8_t(~file_bit(f));
    a -= pawn_squares[BLACK][o];
    bool isolated = !(bp & adjacent_files[o]);
    if (isolated) {
      t.isolated++;
      if (!(wp & ray_down[o])) t.isolated_open++;
    } else {
      bool mobile = true;
      for (int q = o, i = 0; i < 3 && q > 7; i++, q -= 8) {
        int attackers = count(wp & pawn_attackers_white[q]);
        int defenders = count(span_b & pawn_attackers_black[q]);
        if (attackers - defenders > 1) {
          mobile = false;
          break;
        }
        if (attackers > 0) break;
        if (is_pawn(p.board[q - 8])) {
          mobile = false;
          break;
        }
      }
      if (mobile) t.mobile++;

      if (!(wp & ray_down[o])) {
        int d0 = count(bp & pawn_attackers_black[o]), a0 = count(wp & pawn_attackers_white[o]);
        int d1 = count(bp & pawn_attackers_black[o - 8]), a1 = count(wp & pawn_attackers_white[o - 8]);
        if (d0 <= a0 && a1 >= 1 && a1 >= d1) {
          u64 supporters = bp & adjacent_files_above[o];
          if (!black_supporter_reaches(p, supporters, f - 1, r) && !black_supporter_reaches(p, supporters, f + 1, r))
            a += a1 - d1 == 2 ? 20 : 12;
        }
      }

      int on_file = count(bp & file_mask[f]);
      if (on_file > 1) a += doubled_pawn_penalty[std::min(on_file, 6)];
      if (bp & pawn_neighbours[o]) a -= 2;
    }

    if (!(wp & three_files_below[o])) {
      a -= passed_pawn_value[7 - r];
      if (bp & ray_up[o]) a += passed_pawn_value[7 - r] >> 1;
      e.black_passed_files |= file_bit(f);
      continue;
    }

    if (!(wp & file_mask[f]) && !isolated && !(wp & pawn_attackers_white[o])) {
      int supporters = 0, attackers = 1, j = o;
      for (; j > 15; j -= 8) {
        if (is_pawn(p.board[j - 8])) break;
        supporters = count(span_b & pawn_attackers_black[j]);
        attackers = count(wp & pawn_attackers_white[j]);
        if (attackers > 0) break;
      }
      if (attackers <= supporters && !(wp & three_files_below[j - 8])) e.black_candidate_files |= file_bit(f);
    }

    if (!(e.black_candidate_files & file_bit(f)) && !(wp & file_mask[f])) {
      if (f <= 3) {
        if ((bp & file_mask[f + 1]) && (bp & file_mask[f + 2]) && !(wp & (file_mask[f + 2] | file_mask[f + 3])) &&
            count(wp & file_mask[f + 1]) <= 2)
          e.black_candidate_files |= file_bit(f);
      } else {
        if ((bp & file_mask[f - 1]) && (bp & file_mask[f - 2]) && !(wp & (file_mask[f - 2] | file_mask[f - 3])) &&
            count(wp & file_mask[f - 1]) <= 2)
          e.black_candidate_files |= file_bit(f);
      }
    }

    if (r == 2 && p.board[o - 8] == 1 && !(wp & three_files_below[o - 8])) {
      u64 downward = ranks_up_to(r);
      if (f < 7 && has(bp, o + 9) && !(wp & file_mask[f + 1] & downward) &&
          (f == 6 || !(wp & file_mask[f + 2] & downward)))
        a -= hidden_passer_value;
      else if (f > 0 && has(bp, o + 7) && !(wp & file_mask[f - 1] & downward) &&
               (f == 1 || !(wp & file_mask[f - 2] & downward)))
        a -= hidden_passer_value;
    }
  }
}

void fill_shelter(const BoardState& p, PawnTableEntry& e) {
  u64 wp = p.w_pawn, bp = p.b_pawn;
  constexpr int kingside[3] = {7, 6, 5}, queenside[3] = {0, 1, 2};
  WingCount ks{}, qs{};
  count_wing(ks, kingside, 6, wp, bp);
  count_wing(qs, queenside, 1, wp, bp);
  // Pawns advanced side by side still shelter the king.
  auto holds_pair = [](u64 pawns, int first, int second) {
    return holds_all(pawns, wing_pawn_pairs[first]) || holds_all(pawns, wing_pawn_pairs[second]);
  };
  if (ks.white_defects > 0 && holds_pair(wp, 2, 3)) ks.white_defects--;
  if (qs.white_defects > 0 && holds_pair(wp, 0, 1)) qs.white_defects--;
  if (ks.black_defects > 0 && holds_pair(bp, 6, 7)) ks.black_defects--;
  if (qs.black_defects > 0 && holds_pair(bp, 4, 5)) qs.black_defects--;

  auto white_byte = [](const WingCount& c) {
    return open_file_defects[c.open] + half_open_defects[c.white_missing] + half_open_defects[c.black_missing] / 2 +
           c.white_defects;
  };
  auto black_byte = [](const WingCount& c) {
    return open_file_defects[c.open] + half_open_defects[c.black_missing] + half_open_defects[c.white_missing] / 2 +
           c.black_defects;
  };
  int white_kingside = white_byte(ks), white_queenside = white_byte(qs);
  int black_kingside = black_byte(ks), black_queenside = black_byte(qs);
  if (search_globals.root_side_terms) {
    if (search_globals.root_side == WHITE && holds_all(bp, centre_patterns[2]) && (wp & centre_patterns[1]))
      white_kingside += 7;
    if (search_globals.root_side == BLACK && holds_all(wp, centre_patterns[0]) && (bp & centre_patterns[3]))
      black_kingside += 7;
  }
  e.white_kingside_defects = uint8_t(white_kingside);
  e.white_queenside_defects = uint8_t(white_queenside);
  e.black_kingside_defects = uint8_t(black_kingside);
  e.black_queenside_defects = uint8_t(black_queenside);
}

void fill_outside_passers(const BoardState& p, PawnTableEntry& e) {
  int a = outside_passer_table[e.white_passed_files][e.black_pawn_files] |
          outside_candidate_table[e.white_candidate_files][e.black_pawn_files];
  int b = outside_passer_table[e.black_passed_files][e.white_pawn_files] |
          outside_candidate_table[e.black_candidate_files][e.white_pawn_files];
  uint8_t flags = 0;
  if (a > 1 && b == 0)
    flags = 2;
  else if (a == 1 && b == 0 && p.white_pawns > 1)
    flags = 1;
  else if (b > 1 && a == 0)
    flags = 8;
  else if (b == 1 && a == 0 && p.black_pawns > 1)
    flags = 4;
  else if (a == 0 && b == 0) {
    int white_gap = widest_file_gap[e.white_passed_files | e.white_candidate_files];
    int black_gap = widest_file_gap[e.black_passed_files | e.black_candidate_files];
    if (white_gap > black_gap) flags = 0x10;
    else if (white_gap < black_gap) flags = 0x20;
  }
  e.outside_passer_flags = flags;
}

}  // namespace

PawnTableEntry* pawn_table_slot(uint64_t key) { return &pawn_table.entries[uint32_t(key) & pawn_table.mask]; }

bool load_pawn_slot(const PawnTableEntry* slot, uint64_t key, PawnTableEntry* out) {
  uint64_t words[3] = {load_word(slot, 0), load_word(slot, 1), load_word(slot, 2)};
  if ((words[0] ^ words[1] ^ words[2]) != key) return false;
  words[0] = key;
  std::memcpy(static_cast<void*>(out), words, sizeof words);
  return true;
}

void store_pawn_slot(PawnTableEntry* slot, const PawnTableEntry& entry) {
  uint64_t words[3];
  std::memcpy(words, &entry, sizeof words);
  store_word(slot, 1, words[1]);
  store_word(slot, 2, words[2]);
  store_word(slot, 0, words[0] ^ words[1] ^ words[2]);
}

int evaluate_pawn_structure(SearchContext* context, PawnTableEntry* slot) {
  const BoardState& p = context->position;
  PawnTableEntry e;
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.key = p.pawn_hash_key;
  e.open_files = 0xFF;

  int a = 0;
  if (search_globals.root_side_terms) {
    if (search_globals.root_side == WHITE && p.white_pawns == 8) a = -10;
    if (search_globals.root_side == BLACK && p.black_pawns == 8) a = 10;
  }

  // The squares each side's pawns can safely reach.
  u64 span_w = 0, span_b = 0;
  for (u64 set = p.w_pawn; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    e.white_pawn_files |= file_bit(file_of(s));
    for (int q = s; q < 48; q += 8) {
      span_w |= square_mask[q];
      int ahead = q + 8;
      if (is_pawn(p.board[ahead])) break;
      if (count(p.b_pawn & pawn_attackers_black[ahead]) > count(p.w_pawn & pawn_attackers_white[ahead])) break;
    }
  }
  for (u64 set = p.b_pawn; set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    e.black_pawn_files |= file_bit(file_of(s));
    for (int q = s; q > 15; q -= 8) {
      span_b |= square_mask[q];
      int ahead = q - 8;
      if (is_pawn(p.board[ahead])) break;
      if (count(p.w_pawn & pawn_attackers_white[ahead]) > count(p.b_pawn & pawn_attackers_black[ahead])) break;
    }
  }

  SideTally white{}, black{};
  score_white_pawns(p, span_w, e, a, white);
  score_black_pawns(p, span_b, e, a, black);

  int h = a - isolated_pawn_penalty[white.isolated] - isolated_open_penalty[white.isolated_open] +
          isolated_pawn_penalty[black.isolated] + isolated_open_penalty[black.isolated_open];

  if (p.white_pawns > 4 && p.black_pawns > 4) {
    if (white.mobile < 3) h -= (36 - 12 * white.mobile) * options.bscale / 100;
    if (black.mobile < 3) h += (36 - 12 * black.mobile) * options.bscale / 100;
  }

  if (search_globals.root_side_terms && !options.computer) {
    int rams = count(p.w_pawn & (p.b_pawn << 8));
    if (search_globals.root_side == WHITE && p.white_pawns > 5) h -= blocked_pawn_values[rams];
    if (search_globals.root_side == BLACK && p.black_pawns > 5) h += blocked_pawn_values[rams];
  }

  fill_shelter(p, e);
  fill_outside_passers(p, e);

  int score = clamp_score(h * options.pscale / 100);
  e.score = int16_t(score);
  std::memcpy(static_cast<void*>(&context->pawn_entry_copy), &e, sizeof e);
  store_pawn_slot(slot, e);
  return score;
}

int evaluate_pawn_structure_probed(SearchContext* context) {
  uint64_t key = context->position.pawn_hash_key;
  PawnTableEntry* slot = pawn_table_slot(key);
  if (load_pawn_slot(slot, key, &context->pawn_entry_copy)) {
    context->statistics[STAT_PAWN_HITS]++;
    return context->pawn_entry_copy.score;
  }
  return evaluate_pawn_structure(context, slot);
}

int score_passed_pawns(SearchContext* context) {
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  int wk = p.white_king, bk = p.black_king;
  int t = 0;

  for (int f = 0; f < 8; f++) {
    u64 on_file = p.b_pawn & file_mask[f];
    if (!(e.black_passed_files & file_bit(f)) || !on_file) continue;
    int s = lowest_square_in_set(on_file), r = rank_of(s);
    if (std::abs(file_of(bk) - f) == 1 && r >= rank_of(bk)) t -= passer_king_escort[7 - r];
    if (p.board[s - 8] != 0) t += passer_blocked_penalty[7 - r];
  }
  const auto& black_squares = game.side_to_move == WHITE ? pawn_square_white_to_move : pawn_square_black_to_move;
  // Adjacent passed files, highest pair first: dropping a pair's higher file brings up the next pair.
  uint8_t black_pairs = e.black_passed_files;
  while (int higher = adjacent_pair_file[black_pairs]) {
    black_pairs &= uint8_t(~file_bit(higher));
    int f = higher - 1;
    u64 left = p.b_pawn & file_mask[f], right = p.b_pawn & file_mask[f + 1];
    if (!left || !right) continue;
    int p1 = lowest_square_in_set(left), p2 = lowest_square_in_set(right);
    int r1 = rank_of(p1), r2 = rank_of(p2);
    t -= connected_passer_bonus[7 - std::max(r1, r2)];
    if (r1 <= 2 && r2 <= 2 && p.white_pieces < 9 && p.board[p1 - 8] <= 0 && p.board[p2 - 8] <= 0) {
      t -= 100;
      if (!has(black_squares[p1], wk) && !has(black_squares[p2], wk)) t -= 100;
    }
  }

  for (int f = 0; f < 8; f++) {
    u64 on_file = p.w_pawn & file_mask[f];
    if (!(e.white_passed_files & file_bit(f)) || !on_file) continue;
    int s = highest_square_in_set(on_file), r = rank_of(s);
    if (std::abs(file_of(wk) - f) == 1 && r <= rank_of(wk)) t += passer_king_escort[r];
    if (p.board[s + 8] != 0) t -= passer_blocked_penalty[r];
  }
  const auto& white_squares =
      game.side_to_move == WHITE ? white_pawn_square_white_to_move : white_pawn_square_black_to_move;
  uint8_t white_pairs = e.white_passed_files;
  while (int higher = adjacent_pair_file[white_pairs]) {
    white_pairs &= uint8_t(~file_bit(higher));
    int f = higher - 1;
    u64 left = p.w_pawn & file_mask[f], right = p.w_pawn & file_mask[f + 1];
    if (!left || !right) continue;
    int p1 = highest_square_in_set(left), p2 = highest_square_in_set(right);
    int r1 = rank_of(p1), r2 = rank_of(p2);
    t += connected_passer_bonus[std::min(r1, r2)];
    if (r1 >= 5 && r2 >= 5 && p.black_pieces < 9 && p.board[p1 + 8] >= 0 && p.board[p2 + 8] >= 0) {
      t += 100;
      if (!has(white_squares[p1], bk) && !has(white_squares[p2], bk)) t += 100;
    }
  }

  // Rook and pawn against rook: a defending king in front draws.
  if (p.black_pawns == 1 && p.white_pawns == 0 && p.white_pieces == 5 && p.black_pieces == 5) {
    int s = lowest_square_in_set(p.b_pawn);
    if (std::abs(file_of(wk) - file_of(s)) <= 1 && rank_of(wk) < rank_of(s)) return 0;
    if (rank_of(bk) > rank_of(s) || std::abs(file_of(bk) - file_of(s)) > 1) return 0;
  }
  if (p.white_pawns == 1 && p.black_pawns == 0 && p.white_pieces == 5 && p.black_pieces == 5) {
    int s = highest_square_in_set(p.w_pawn);
    if (std::abs(file_of(bk) - file_of(s)) <= 1 && rank_of(bk) > rank_of(s)) return 0;
    if (rank_of(wk) < rank_of(s) || std::abs(file_of(wk) - file_of(s)) > 1) return 0;
  }
  return t;
}

namespace {

// King and pawns against a bare king: the attacking king in front of its pawn.
int score_king_pawn_ending(const BoardState& p, int wtm) {
  int wk = p.white_king, bk = p.black_king;
  if (p.white_pieces == 0 && p.black_pieces == 0 && p.w_pawn && !p.b_pawn) {
    int s = highest_square_in_set(p.w_pawn), f = file_of(s);
    if (rank_of(wk) > rank_of(s)) {
      if (f == 0) {
        if (file_of(wk) == 1 && square_distance(wk, 56) < square_distance(bk, 56)) return RACE_WIN;
      } else if (f == 7) {
        if (file_of(wk) == 6 && square_distance(wk, 63) < square_distance(bk, 63)) return RACE_WIN;
      } else {
        if (square_distance(wk, s) < square_distance(bk, s) && (rank_of(wk) >= rank_of(s) + 2 || rank_of(wk) == 5))
          return RACE_WIN;
        if (rank_of(wk) == rank_of(s) + 1) {
          int rd = std::abs(rank_of(wk) - rank_of(bk)), fd = std::abs(file_of(wk) - file_of(bk));
          if (rd < 2) return RACE_WIN;
          if (wtm) {
            rd -= rd & 1;
            fd -= fd & 1;
          }
          if (!(rd & 1) && !(fd & 1)) return RACE_WIN;
        }
      }
    }
  }
  if (p.white_pieces == 0 && p.black_pieces == 0 && p.b_pawn && !p.w_pawn) {
    // Ties on the front rank go to the pawn nearest the h-file, as for White.
    int s = highest_square_in_set(p.b_pawn & rank_mask[rank_of(lowest_square_in_set(p.b_pawn))]), f = file_of(s);
    if (rank_of(bk) < rank_of(s)) {
      if (f == 0) {
        if (file_of(bk) == 1 && square_distance(bk, 0) < square_distance(wk, 0)) return -RACE_WIN;
      } else if (f == 7) {
        if (file_of(bk) == 6 && square_distance(bk, 7) < square_distance(wk, 7)) return -RACE_WIN;
      } else {
        if (square_distance(bk, s) < square_distance(wk, s) && (rank_of(bk) <= rank_of(s) - 2 || rank_of(bk) == 2))
          return -RACE_WIN;
        if (rank_of(bk) == rank_of(s) - 1) {
          int rd = std::abs(rank_of(wk) - rank_of(bk)), fd = std::abs(file_of(wk) - file_of(bk));
          if (rd < 2) return -RACE_WIN;
          if (!wtm) {
            rd -= rd & 1;
            fd -= fd & 1;
          }
          if (!(rd & 1) && !(fd & 1)) return -RACE_WIN;
        }
      }
    }
  }
  return 0;
}

struct Runner {
  int count = NO_RUNNER;
  int pawn = 0;
  int queening = 0;
};

void consider_runner(Runner& best, int n, int pawn, int queening) {
  if (n < best.count) best = {n, pawn, queening};
}

Runner find_white_runner(const BoardState& p, uint8_t passed, int wtm) {
  Runner best;
  const auto& squares = wtm ? white_pawn_square_white_to_move : white_pawn_square_black_to_move;
  for (int f = 0; f < 8; f++) {
    u64 on_file = p.w_pawn & file_mask[f];
    if (!(passed & file_bit(f)) || !on_file) continue;
    int s = highest_square_in_set(on_file), r = rank_of(s);
    if (has(squares[s], p.black_king)) continue;
    int n = 7 - r;
    if (file_of(p.white_king) == f && p.white_king > s) n = (f == 0 || f == 7) ? 100 : n + 1;
    if (r == 1) n -= 1;
    consider_runner(best, n, s, 56 + f);
  }
  if (file_count[passed] >= 2) {
    int f1 = leftmost_file[passed], f2 = rightmost_file[passed];
    u64 left = p.w_pawn & file_mask[f1], right = p.w_pawn & file_mask[f2];
    if (f2 - f1 > 1 && left && right) {
      int p1 = highest_square_in_set(left), p2 = highest_square_in_set(right);
      if (!has(white_pawn_square_white_to_move[p2], p1))
        consider_runner(best, 7 - rank_of(p1) - (rank_of(p1) == 1), p1, 56 + f1);
      if (!has(white_pawn_square_white_to_move[p1], p2))
        consider_runner(best, 7 - rank_of(p2) - (rank_of(p2) == 1), p2, 56 + f2);
    }
  }
  return best;
}

Runner find_black_runner(const BoardState& p, uint8_t passed, int wtm) {
  Runner best;
  const auto& squares = wtm ? pawn_square_white_to_move : pawn_square_black_to_move;
  for (int f = 0; f < 8; f++) {
    u64 on_file = p.b_pawn & file_mask[f];
    if (!(passed & file_bit(f)) || !on_file) continue;
    int s = lowest_square_in_set(on_file), r = rank_of(s);
    if (has(squares[s], p.white_king)) continue;
    int n = r;
    if (file_of(p.black_king) == f && p.black_king < s) n = (f == 0 || f == 7) ? 100 : n + 1;
    if (r == 6) n -= 1;
    consider_runner(best, n, s, f);
  }
  if (file_count[passed] >= 2) {
    int f1 = leftmost_file[passed], f2 = rightmost_file[passed];
    u64 left = p.b_pawn & file_mask[f1], right = p.b_pawn & file_mask[f2];
    if (f2 - f1 > 1 && left && right) {
      int p1 = lowest_square_in_set(left), p2 = lowest_square_in_set(right);
      if (!has(pawn_square_black_to_move[p2], p1)) consider_runner(best, rank_of(p1) - (rank_of(p1) == 6), p1, f1);
      if (!has(pawn_square_black_to_move[p1], p2)) consider_runner(best, rank_of(p2) - (rank_of(p2) == 6), p2, f2);
    }
  }
  return best;
}

// Does a queen on `from` reach `to` with the given men on the board?
bool queen_line_clear(int from, int to, u64 occupied) { return !(obstructed[from][to] & occupied); }

}  // namespace

int score_pawn_races(SearchContext* context, int wtm) {
  const BoardState& p = context->position;
  int ending = score_king_pawn_ending(p, wtm);
  if (ending) return ending;

  const PawnTableEntry& e = context->pawn_entry_copy;
  Runner white, black;
  if (p.black_pieces == 0) white = find_white_runner(p, e.white_passed_files, wtm);
  if (p.white_pieces == 0) black = find_black_runner(p, e.black_passed_files, wtm);
  int g = white.count, c = black.count;

  if (g == NO_RUNNER && c == NO_RUNNER) return 0;
  if (c == NO_RUNNER) return RUNNER_BASE - 10 * g;
  if (g == NO_RUNNER) return -(RUNNER_BASE - 10 * c);
  int c_adjusted = wtm ? c : c - 1;
  if (g < c_adjusted) return RUNNER_BASE - 10 * g;
  if (g > c_adjusted + 1) return -(RUNNER_BASE - 10 * c_adjusted);

  // Both queen: does the first new queen check or control the other's queening square?
  u64 occupied = ((p.white_occupied | p.black_occupied) & square_clear_mask[white.pawn] & square_clear_mask[black.pawn]) |
                 square_mask[white.queening] | square_mask[black.queening];
  if (g == c_adjusted) {
    if (queen_line_clear(white.queening, p.black_king, occupied) ||
        (queen_line_clear(white.queening, black.queening, occupied) &&
         square_distance(p.black_king, black.queening) > 1))
      return RUNNER_BASE - 10 * g;
    return 0;
  }
  if (queen_line_clear(black.queening, p.white_king, occupied) ||
      (queen_line_clear(black.queening, white.queening, occupied) && square_distance(p.white_king, white.queening) > 1))
    return -(RUNNER_BASE - 10 * c_adjusted);
  return 0;
}

void invalidate_pawn_entry_copies() {
  for (SearchContext* context : context_pool)
    if (context) context->pawn_entry_copy.key = 0;
}
