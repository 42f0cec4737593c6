#include "evaluation/pawns.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/tables.h"
#include "core/pawn_entry.h"
#include "core/state.h"
#include "evaluation/phase.h"
#include "evaluation/search_globals.h"
#include "evaluation/side_view.h"
#include "evaluation/square_tables.h"

namespace {

// Indexed by rank (White's view; Black reads 7 - rank).
constexpr int passed_pawn_value[8] = {0, 8, 16, 32, 60, 120, 160, 0};
constexpr int hidden_passer_value = 16;
// Charged for each pawn on the file: two doubled pawns cost 5 each, three cost 10 each. Isolated
// pawns are exempt, as they pay through the next tables.
constexpr int doubled_pawn_penalty[7] = {0, 0, 5, 10, 20, 25, 30};
// Indexed by a side's number of isolated pawns and charged once for the lot. Those with no enemy
// pawn ahead are counted again in isolated_open_penalty.
constexpr int isolated_pawn_penalty[9] = {0, 12, 24, 56, 66, 80, 90, 100, 110};
constexpr int isolated_open_penalty[9] = {0, 5, 10, 15, 20, 25, 30, 35, 40};
// This table and the next are indexed by how many of a wing's three files are affected, hence four
// entries.
constexpr int open_file_defects[4] = {0, 8, 13, 16};
constexpr int half_open_defects[4] = {0, 3, 7, 9};
// This table and the two after it go by rank again, from the pawn owner's view. The zeros at both
// ends are ranks where no pawn can stand.
constexpr int passer_king_escort[8] = {0, 0, 0, 0, 12, 60, 100, 0};
constexpr int passer_blocked_penalty[8] = {0, 8, 12, 16, 30, 45, 60, 0};
constexpr int connected_passer_bonus[8] = {0, 0, 0, 12, 24, 48, 100, 0};

constexpr int RACE_WIN = 525;
// A runner n moves from queening is worth 575 - 10 * n, so four moves give 535.
constexpr int RUNNER_BASE = 575;
// Larger than any usable count, which is at most 6, so the first usable runner replaces it.
constexpr int NO_RUNNER = 8;

// Squares on rank r and above; on rank r and below.
constexpr u64 ranks_from(int r) { return r <= 0 ? ~u64(0) : (u64(1) << (64 - 8 * r)) - 1; }
// Rank 0 lies in the high byte, so ranks_up_to(2) keeps the top 24 bits. The guard in ranks_from
// avoids a shift by 64, which is undefined.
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
  // The may_alias type permits reading the entry as plain words. Relaxed order is enough because
  // load_pawn_slot checks that the three words belong together.
  return __atomic_load_n(reinterpret_cast<const AliasedWord*>(base) + index, __ATOMIC_RELAXED);
}
inline void store_word(void* base, int index, uint64_t value) {
  __atomic_store_n(reinterpret_cast<AliasedWord*>(base) + index, value, __ATOMIC_RELAXED);
}

// Shelter counters of one wing.
struct WingCount {
  int open, white_missing, black_missing, white_defects, black_defects;
};

// Adds one file to the counters. A file without pawns counts as open and as nothing else. White's
// pawn on its second rank is free, on the third costs 1 and further up 2, with 1 more on
// extra_file: g3 costs 2 and g4 costs 3 when that is the g-file. Black's ranks are mirrored.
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
    // These flags hold back the missing and defect counters alone. A third file with no pawns
    // still raises open, because count_shelter_file tests that before it looks at them.
    bool black_part = k != 2 || c.open + c.black_missing + c.white_missing + c.black_defects > 0;
    count_shelter_file(c, files[k], white_part, black_part, extra_file, wp, bp);
  }
}

// The pawn entry holds its score in 16 bits.
int clamp_score(int v) { return std::clamp(v, int(INT16_MIN), int(INT16_MAX)); }

// Can a supporter on this file walk forward beside the pawn of relative rank r?
template <int side>
bool supporter_reaches(const BoardState& p, u64 supporters, int file, int r) {
  if (file < 0 || file > 7) return false;
  u64 on_file = supporters & file_mask[file];
  if (!on_file) return false;
  int start = most_advanced<side>(on_file);
  for (int q = start; relative_rank<side>(q) < r; q += FORWARD<side>) {
    if (q != start && p.board[q] != 0) return false;
    if (pawns_of<ENEMY<side>>(p) & pawn_attackers_of<ENEMY<side>>(q)) return false;
  }
  return true;
}

// Tallies for one side, turned into points only after all its pawns are seen, since the isolated
// tables are indexed by totals.
struct SideTally {
  int isolated, isolated_open, mobile;
};

// The steps of scoring one pawn. Forced inline: score_pawns_of then compiles
// as one body, as fast as when it was written out.

// Can the pawn on o advance, not held for its next three squares by more enemy
// pawns than its own cover, nor blocked by a pawn?
template <int side>
[[gnu::always_inline]] inline bool pawn_is_mobile(const BoardState& p, u64 span, int o) {
  constexpr int enemy = ENEMY<side>, forward = FORWARD<side>;
  const u64 other = pawns_of<enemy>(p);
  for (int q = o, i = 0; i < 3 && below_relative_rank<side>(q, 7); i++, q += forward) {
    int attackers = count(other & pawn_attackers_of<enemy>(q));
    int defenders = count(span & pawn_attackers_of<side>(q));
    if (attackers - defenders > 1) return false;
    if (attackers > 0) return true;
    if (is_pawn(p.board[q + forward])) return false;
  }
  return true;
}

// A backward pawn on a file without enemy pawns ahead: it cannot step up without
// loss and no neighbour behind can come up beside it. The penalty, or 0.
template <int side>
[[gnu::always_inline]] inline int backward_pawn_penalty(const BoardState& p, int o, int f, int r) {
  constexpr int enemy = ENEMY<side>, forward = FORWARD<side>;
  const u64 own = pawns_of<side>(p), other = pawns_of<enemy>(p);
  if (other & ray_ahead<side>(o)) return 0;
  int d0 = count(own & pawn_attackers_of<side>(o)), a0 = count(other & pawn_attackers_of<enemy>(o));
  int d1 = count(own & pawn_attackers_of<side>(o + forward));
  int a1 = count(other & pawn_attackers_of<enemy>(o + forward));
  if (d0 > a0 || a1 < 1 || a1 < d1) return 0;
  u64 supporters = own & adjacent_files_behind<side>(o);
  if (supporter_reaches<side>(p, supporters, f - 1, r) || supporter_reaches<side>(p, supporters, f + 1, r)) return 0;
  return a1 - d1 == 2 ? 20 : 12;
}

// A candidate on a half-open file: walking forward it meets no more enemy
// pawns than cover it, and past that square nothing stops it.
template <int side>
[[gnu::always_inline]] inline bool is_candidate_by_its_path(const BoardState& p, u64 span, int o) {
  constexpr int enemy = ENEMY<side>, forward = FORWARD<side>;
  const u64 other = pawns_of<enemy>(p);
  int supporters = 0, attackers = 1, j = o;
  for (; below_relative_rank<side>(j, 6); j += forward) {
    if (is_pawn(p.board[j + forward])) break;
    supporters = count(span & pawn_attackers_of<side>(j));
    attackers = count(other & pawn_attackers_of<enemy>(j));
    if (attackers > 0) break;
  }
  return attackers <= supporters && !(other & three_files_ahead<side>(j + forward));
}

// A candidate by a majority: two own pawns on the next two files toward the
// centre, against at most two enemy pawns on the nearer one and none beyond.
template <int side>
[[gnu::always_inline]] inline bool is_candidate_by_majority(const BoardState& p, int f) {
  const u64 own = pawns_of<side>(p), other = pawns_of<ENEMY<side>>(p);
  const int step = f <= 3 ? 1 : -1;
  return (own & file_mask[f + step]) && (own & file_mask[f + 2 * step]) &&
         !(other & (file_mask[f + 2 * step] | file_mask[f + 3 * step])) && count(other & file_mask[f + step]) <= 2;
}

// A pawn on the sixth rank held by an enemy pawn, with a neighbour behind that can break through.
template <int side>
[[gnu::always_inline]] inline int hidden_passer_bonus(const BoardState& p, int o, int f) {
  constexpr int enemy = ENEMY<side>, forward = FORWARD<side>;
  const u64 own = pawns_of<side>(p), other = pawns_of<enemy>(p);
  if (p.board[o + forward] != PAWN_CODE<enemy> || (other & three_files_ahead<side>(o + forward))) return 0;
  u64 ahead = side == WHITE ? ranks_from(rank_of(o)) : ranks_up_to(rank_of(o));
  if (f < 7 && has(own, o - forward + 1) && !(other & file_mask[f + 1] & ahead) &&
      (f == 6 || !(other & file_mask[f + 2] & ahead)))
    return hidden_passer_value;
  if (f > 0 && has(own, o - forward - 1) && !(other & file_mask[f - 1] & ahead) &&
      (f == 1 || !(other & file_mask[f - 2] & ahead)))
    return hidden_passer_value;
  return 0;
}

// The side's pawns, most advanced first (a candidate found on a file is seen by
// the pawns behind it); returns their score for the side and fills its facts.
template <int side>
int score_pawns_of(const BoardState& p, u64 span, PawnTableEntry& e, SideTally& t) {
  const u64 own = pawns_of<side>(p), other = pawns_of<ENEMY<side>>(p);
  int a = 0;
  for (u64 set = own; set;) {
    int o = most_advanced<side>(set);
    set &= square_clear_mask[o];
    int f = file_of(o), r = relative_rank<side>(o);
    e.open_files &= uint8_t(~file_bit(f));
    a += pawn_squares[side][o];
    bool isolated = !(own & adjacent_files[o]);
    if (isolated) {
      t.isolated++;
      if (!(other & ray_ahead<side>(o))) t.isolated_open++;
    } else {
      if (pawn_is_mobile<side>(p, span, o)) t.mobile++;
      a -= backward_pawn_penalty<side>(p, o, f, r);
      int on_file = count(own & file_mask[f]);
      if (on_file > 1) a -= doubled_pawn_penalty[std::min(on_file, 6)];
      if (own & pawn_neighbours[o]) a += 2;
    }

    if (!(other & three_files_ahead<side>(o))) {
      a += passed_pawn_value[r];
      if (own & ray_behind<side>(o)) a -= passed_pawn_value[r] >> 1;
      passed_files<side>(e) |= file_bit(f);
      continue;
    }
    if (!(other & file_mask[f])) {
      if (!isolated && !(other & pawn_attackers_of<ENEMY<side>>(o)) && is_candidate_by_its_path<side>(p, span, o))
        candidate_files<side>(e) |= file_bit(f);
      if (!(candidate_files<side>(e) & file_bit(f)) && is_candidate_by_majority<side>(p, f))
        candidate_files<side>(e) |= file_bit(f);
    }
    if (r == 5) a += hidden_passer_bonus<side>(p, o, f);
  }
  return a;
}

// The squares the side's pawns can safely reach; marks their files.
template <int side>
u64 safe_pawn_span(const BoardState& p, PawnTableEntry& e) {
  constexpr int enemy = ENEMY<side>;
  u64 span = 0;
  for (u64 set = pawns_of<side>(p); set;) {
    int s = lowest_square_in_set(set);
    set &= square_clear_mask[s];
    pawn_files<side>(e) |= file_bit(file_of(s));
    for (int q = s; below_relative_rank<side>(q, 6); q += FORWARD<side>) {
      span |= square_mask[q];
      int ahead = q + FORWARD<side>;
      if (is_pawn(p.board[ahead])) break;
      if (count(pawns_of<enemy>(p) & pawn_attackers_of<enemy>(ahead)) >
          count(pawns_of<side>(p) & pawn_attackers_of<side>(ahead)))
        break;
    }
  }
  return span;
}

// Isolated pawns, and too few mobile pawns in a full pawn position, for the side.
template <int side>
int score_pawn_tally(const BoardState& p, const SideTally& t) {
  int h = -isolated_pawn_penalty[t.isolated] - isolated_open_penalty[t.isolated_open];
  if (p.white_pawns > 4 && p.black_pawns > 4 && t.mobile < 3) h -= (36 - 12 * t.mobile) * options.bscale / 100;
  return h;
}

void fill_shelter(const BoardState& p, PawnTableEntry& e) {
  u64 wp = p.w_pawn, bp = p.b_pawn;
  // Files run from the edge inwards, because count_wing treats the third one conditionally.
  constexpr int kingside[3] = {7, 6, 5}, queenside[3] = {0, 1, 2};
  WingCount ks{}, qs{};
  count_wing(ks, kingside, 6, wp, bp);
  count_wing(qs, queenside, 1, wp, bp);
  // Pawns advanced side by side still shelter the king.
  auto holds_pair = [](u64 pawns, int first, int second) {
    return holds_all(pawns, wing_pawn_pairs[first]) || holds_all(pawns, wing_pawn_pairs[second]);
  };
  // The allowance is one defect at most and never takes the count below zero. Pairs 0 to 3 serve
  // White and 4 to 7 Black, queen side before king side.
  if (ks.white_defects > 0 && holds_pair(wp, 2, 3)) ks.white_defects--;
  if (qs.white_defects > 0 && holds_pair(wp, 0, 1)) qs.white_defects--;
  if (ks.black_defects > 0 && holds_pair(bp, 6, 7)) ks.black_defects--;
  if (qs.black_defects > 0 && holds_pair(bp, 4, 5)) qs.black_defects--;

  // A side pays fully for its own missing pawns and half for the enemy's. With an open h-file, no
  // white g-pawn, a white pawn on f3 and black pawns on g7 and f7, White gets 8 + 3 + 1 = 12 if no
  // pair applies, and Black 8 + 3 / 2 = 9.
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
  // This adds a root side dependency to the stored shelter counts, not just to the score.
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
  if (a > 1 && b == 0) flags = 2;
  else if (a == 1 && b == 0 && p.white_pawns > 1) flags = 1;
  else if (b > 1 && a == 0) flags = 8;
  else if (b == 1 && a == 0 && p.black_pawns > 1) flags = 4;
  else if (a == 0 && b == 0) {
    int white_gap = widest_file_gap[e.white_passed_files | e.white_candidate_files];
    int black_gap = widest_file_gap[e.black_passed_files | e.black_candidate_files];
    if (white_gap > black_gap) flags = 0x10;
    else if (white_gap < black_gap) flags = 0x20;
  }
  e.outside_passer_flags = flags;
}

}  // namespace

// Each key has a single slot, so a store replaces whatever was there.
PawnTableEntry* pawn_table_slot(uint64_t key) { return &pawn_table.entries[uint32_t(key) & pawn_table.mask]; }

// The stored first word is key ^ word1 ^ word2, so folding all three gives back the key. With key
// 9 and words 3 and 6 the slot holds 12, and 12 ^ 3 ^ 6 = 9. Words from two different stores fail
// the comparison, barring a chance match, and out is then left untouched.
bool load_pawn_slot(const PawnTableEntry* slot, uint64_t key, PawnTableEntry* out) {
  uint64_t words[3] = {load_word(slot, 0), load_word(slot, 1), load_word(slot, 2)};
  if ((words[0] ^ words[1] ^ words[2]) != key) return false;
  // Puts the plain key back, so the caller's copy looks the same as one freshly evaluated.
  words[0] = key;
  std::memcpy(static_cast<void*>(out), words, sizeof words);
  return true;
}

// The order of the three stores is free, since a reader accepts only a set that folds to its key.
// Entry must carry the plain key in its first word.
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

  u64 span_w = safe_pawn_span<WHITE>(p, e), span_b = safe_pawn_span<BLACK>(p, e);
  SideTally white{}, black{};
  a += score_pawns_of<WHITE>(p, span_w, e, white) - score_pawns_of<BLACK>(p, span_b, e, black);
  int h = a + score_pawn_tally<WHITE>(p, white) - score_pawn_tally<BLACK>(p, black);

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

// A hit copies the whole entry into the context. Later terms use that copy and not the slot, which
// another search may overwrite meanwhile.
int evaluate_pawn_structure_probed(SearchContext* context) {
  uint64_t key = context->position.pawn_hash_key;
  PawnTableEntry* slot = pawn_table_slot(key);
  if (load_pawn_slot(slot, key, &context->pawn_entry_copy)) {
    context->statistics[STAT_PAWN_HITS]++;
    return context->pawn_entry_copy.score;
  }
  return evaluate_pawn_structure(context, slot);
}

namespace {

// King escort, blockade and connected passers of the side's passed pawns, for the side.
template <int side>
int score_passers_of(const BoardState& p, const PawnTableEntry& e) {
  constexpr int enemy = ENEMY<side>, forward = FORWARD<side>;
  const u64 own = pawns_of<side>(p);
  const int king = king_of<side>(p), enemy_king = king_of<enemy>(p);
  int t = 0;
  for (int f = 0; f < 8; f++) {
    u64 on_file = own & file_mask[f];
    if (!(passed_files<side>(e) & file_bit(f)) || !on_file) continue;
    int s = most_advanced<side>(on_file), r = relative_rank<side>(s);
    if (std::abs(file_of(king) - f) == 1 && r <= relative_rank<side>(king)) t += passer_king_escort[r];
    if (p.board[s + forward] != 0) t -= passer_blocked_penalty[r];
  }
  const auto& squares = pawn_square_sets<side>(game.side_to_move == WHITE);
  // Adjacent passed files, highest pair first: dropping a pair's higher file brings up the next pair.
  uint8_t pairs = passed_files<side>(e);
  while (int higher = adjacent_pair_file[pairs]) {
    pairs &= uint8_t(~file_bit(higher));
    int f = higher - 1;
    u64 left = own & file_mask[f], right = own & file_mask[f + 1];
    if (!left || !right) continue;
    int p1 = most_advanced<side>(left), p2 = most_advanced<side>(right);
    int r1 = relative_rank<side>(p1), r2 = relative_rank<side>(p2);
    t += connected_passer_bonus[std::min(r1, r2)];
    // Two passers on the sixth with no enemy man in front are hard to stop.
    if (r1 >= 5 && r2 >= 5 && piece_units_of<enemy>(p) < 9 && SIGN<side> * p.board[p1 + forward] >= 0 &&
        SIGN<side> * p.board[p2 + forward] >= 0) {
      t += 100;
      if (!has(squares[p1], enemy_king) && !has(squares[p2], enemy_king)) t += 100;
    }
  }
  return t;
}

// Rook and pawn against rook: the defending king in front of the side's lone pawn draws.
template <int side>
bool rook_ending_is_held(const BoardState& p) {
  constexpr int enemy = ENEMY<side>;
  if (pawn_count_of<side>(p) != 1 || pawn_count_of<enemy>(p) != 0 || p.white_pieces != 5 || p.black_pieces != 5)
    return false;
  int s = most_advanced<side>(pawns_of<side>(p));
  int king = king_of<side>(p), defender = king_of<enemy>(p);
  if (std::abs(file_of(defender) - file_of(s)) <= 1 && relative_rank<side>(defender) > relative_rank<side>(s))
    return true;
  return relative_rank<side>(king) < relative_rank<side>(s) || std::abs(file_of(king) - file_of(s)) > 1;
}

}  // namespace

int score_passed_pawns(SearchContext* context) {
  const BoardState& p = context->position;
  const PawnTableEntry& e = context->pawn_entry_copy;
  int t = score_passers_of<WHITE>(p, e) - score_passers_of<BLACK>(p, e);
  if (rook_ending_is_held<BLACK>(p) || rook_ending_is_held<WHITE>(p)) return 0;
  return t;
}

namespace {

// King and pawns against a bare king: the side's king in front of its most
// advanced pawn (ties on the front rank go to the pawn nearest the h-file).
template <int side>
bool king_leads_pawn_home(const BoardState& p, int wtm) {
  constexpr int enemy = ENEMY<side>;
  if (p.white_pieces != 0 || p.black_pieces != 0 || !pawns_of<side>(p) || pawns_of<enemy>(p)) return false;
  const u64 own = pawns_of<side>(p);
  int s = side == WHITE ? highest_square_in_set(own)
                        : highest_square_in_set(own & rank_mask[rank_of(lowest_square_in_set(own))]);
  int f = file_of(s), king = king_of<side>(p), defender = king_of<enemy>(p);
  int kr = relative_rank<side>(king), r = relative_rank<side>(s);
  if (kr <= r) return false;
  if (f == 0 || f == 7) {
    int corner = relative_square<side>(56 + f);
    return file_of(king) == (f == 0 ? 1 : 6) && square_distance(king, corner) < square_distance(defender, corner);
  }
  if (square_distance(king, s) < square_distance(defender, s) && (kr >= r + 2 || kr == 5)) return true;
  if (kr != r + 1) return false;
  int rd = std::abs(rank_of(king) - rank_of(defender)), fd = std::abs(file_of(king) - file_of(defender));
  if (rd < 2) return true;
  if (wtm == side) {
    rd -= rd & 1;
    fd -= fd & 1;
  }
  return !(rd & 1) && !(fd & 1);
}

int score_king_pawn_ending(const BoardState& p, int wtm) {
  if (king_leads_pawn_home<WHITE>(p, wtm)) return RACE_WIN;
  if (king_leads_pawn_home<BLACK>(p, wtm)) return -RACE_WIN;
  return 0;
}

// Best pawn found so far: moves to queen, its square and its queening square. The default count
// means none.
struct Runner {
  int count = NO_RUNNER;
  int pawn = 0;
  int queening = 0;
};

// The strict comparison keeps the first pawn found on a tie, and with it the queening square used
// by the final queen tests.
void consider_runner(Runner& best, int n, int pawn, int queening) {
  if (n < best.count) best = {n, pawn, queening};
}

// The side's passed pawn that queens soonest with the enemy king outside its square.
template <int side>
Runner find_runner(const BoardState& p, uint8_t passed, int wtm) {
  Runner best;
  const u64 own = pawns_of<side>(p);
  const int king = king_of<side>(p), enemy_king = king_of<ENEMY<side>>(p);
  const auto& squares = pawn_square_sets<side>(wtm);
  for (int f = 0; f < 8; f++) {
    u64 on_file = own & file_mask[f];
    if (!(passed & file_bit(f)) || !on_file) continue;
    int s = most_advanced<side>(on_file), r = relative_rank<side>(s);
    if (has(squares[s], enemy_king)) continue;
    int n = 7 - r;
    if (file_of(king) == f && relative_rank<side>(king) > r) n = (f == 0 || f == 7) ? 100 : n + 1;
    if (r == 1) n -= 1;
    consider_runner(best, n, s, relative_square<side>(56 + f));
  }
  if (file_count[passed] >= 2) {
    int f1 = leftmost_file[passed], f2 = rightmost_file[passed];
    u64 left = own & file_mask[f1], right = own & file_mask[f2];
    if (f2 - f1 > 1 && left && right) {
      // Split passers: the king cannot catch both when each is outside the other's square.
      const auto& own_move = pawn_square_sets<side>(side == WHITE);
      int p1 = most_advanced<side>(left), p2 = most_advanced<side>(right);
      int r1 = relative_rank<side>(p1), r2 = relative_rank<side>(p2);
      if (!has(own_move[p2], p1)) consider_runner(best, 7 - r1 - (r1 == 1), p1, relative_square<side>(56 + f1));
      if (!has(own_move[p1], p2)) consider_runner(best, 7 - r2 - (r2 == 1), p2, relative_square<side>(56 + f2));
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
  if (p.black_pieces == 0) white = find_runner<WHITE>(p, e.white_passed_files, wtm);
  if (p.white_pieces == 0) black = find_runner<BLACK>(p, e.black_passed_files, wtm);
  int g = white.count, c = black.count;

  if (g == NO_RUNNER && c == NO_RUNNER) return 0;
  if (c == NO_RUNNER) return RUNNER_BASE - 10 * g;
  if (g == NO_RUNNER) return -(RUNNER_BASE - 10 * c);
  int c_adjusted = wtm ? c : c - 1;
  if (g < c_adjusted) return RUNNER_BASE - 10 * g;
  if (g > c_adjusted + 1) return -(RUNNER_BASE - 10 * c_adjusted);

  // Both queen: does the first new queen check or control the other's queening square?
  u64 occupied = ((p.white_occupied | p.black_occupied) & square_clear_mask[white.pawn] &
                  square_clear_mask[black.pawn]) |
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

// Empty places in the pool are skipped. Only the key is reset; the other fields keep their old
// contents until the next probe refills the copy.
void invalidate_pawn_entry_copies() {
  for (SearchContext* context : context_pool)
    if (context) context->pawn_entry_copy.key = 0;
}
