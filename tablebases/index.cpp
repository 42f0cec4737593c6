/*
 * Turns the squares of a position into the number of its entry in a table. make_index_plan fixes,
 * for one table side, which men are numbered together with the king pair, the radix of each
 * remaining group and the size of the range; compute_entry_number then follows that plan for each
 * position. The board is first mirrored by the moving king's square, the king pair and its block
 * give the leading part, and further groups are appended as mixed-radix digits. Plan and
 * computation must count occupied squares in the same order, or digits would not fit their
 * radixes. Positions that cannot be numbered give TB_INDEX_NONE.
 */
#include "tablebases/index.h"

#include <algorithm>

#include "tablebases/index_tables.h"

namespace {

inline int count_set(uint64_t set) { return __builtin_popcountll(set); }
constexpr uint64_t bit_of(int square) { return uint64_t(1) << square; }
constexpr uint64_t below(int square) { return bit_of(square) - 1; }

// Handles k up to 3. When n is smaller than k one factor is zero, so the result is 0, which the
// lowest ranks in like_group_number rely on.
constexpr uint64_t choose(uint64_t n, int k) {
  if (k == 0) return 1;
  if (k == 1) return n;
  if (k == 2) return n * (n - 1) / 2;
  return n * (n - 1) * (n - 2) / 6;
}

// The combinatorial number of k ranks in any order.
inline uint64_t like_group_number(int* r, int size) {
  if (size == 1) return uint64_t(r[0]);
  // Sorts the caller's array in place, so swapping like men does not change the number: ranks 5
  // and 2 become 2 and 5 and give 2 + 10 = 12. The ranks must differ.
  if (r[0] > r[1]) std::swap(r[0], r[1]);
  if (size == 2) return uint64_t(r[0]) + choose(uint64_t(r[1]), 2);
  if (r[1] > r[2]) std::swap(r[1], r[2]);
  if (r[0] > r[1]) std::swap(r[0], r[1]);
  return uint64_t(r[0]) + choose(uint64_t(r[1]), 2) + choose(uint64_t(r[2]), 3);
}

// Reads a group's squares through the transform; false for a square off the board.
template <typename Transform>
inline bool read_group(const IndexGroup& group, const PieceSquareList& list, Transform transform, int* squares) {
  for (int k = 0; k < group.size; k++) {
    int32_t raw = list[group.slot + k];
    // The unsigned comparison also catches negative values, such as a marker for no man.
    if (uint32_t(raw) > 63) return false;
    squares[k] = transform(raw);
  }
  return true;
}

// The men of the side to move as a mixed-radix number over their man ranks
// (i the moving king, j the other). False when a man stands where it would give
// contact check, which no legal position holds.
template <typename Transform>
inline bool number_mover_groups(const IndexGroup* groups, int count, const PieceSquareList& list, Transform transform,
                                int i, int j, uint64_t& number, uint64_t& occupied) {
  uint64_t value = 0;
  for (int g = 0; g < count; g++) {
    const IndexGroup& group = groups[g];
    int squares[3] = {0, 0, 0}, ranks[3] = {0, 0, 0};
    if (!read_group(group, list, transform, squares)) return false;
    const SquareRankTable& table = square_ranks[group.type];
    // When the moving king's own square has a rank in this table, no man can use it. Ranks above
    // it then move down by one, and one square fewer is available.
    bool king_allowed = table[j][i] != SQUARE_NOT_ALLOWED;
    for (int k = 0; k < group.size; k++) {
      int rank = table[j][squares[k]];
      if (rank == SQUARE_NOT_ALLOWED) return false;
      ranks[k] = rank - (king_allowed && i < squares[k] ? 1 : 0);
      occupied |= bit_of(squares[k]);
    }
    uint64_t available = square_counts[group.type][j] - (king_allowed ? 1 : 0);
    // Appends the group as a digit. Groups do not skip each other's squares here, so two men on
    // one square show up later, when the callers count occupied squares.
    value = value * choose(available, group.size) + like_group_number(ranks, group.size);
  }
  number = value;
  return true;
}

// A group's number over the squares not yet taken.
inline uint64_t free_group_number(const int* squares, int size, uint64_t taken) {
  int ranks[3] = {0, 0, 0};
  // The rank is the square less the taken squares below it: with 0 and 10 taken, square 12 has
  // rank 10. Men of the same group do not count against each other, since the combination number
  // deals with them.
  for (int k = 0; k < size; k++) ranks[k] = squares[k] - count_set(taken & below(squares[k]));
  return like_group_number(ranks, size);
}

uint64_t squares_mask(const int* squares, int size) {
  uint64_t mask = 0;
  for (int k = 0; k < size; k++) mask |= bit_of(squares[k]);
  return mask;
}

// Without pawns the board may be mirrored and also reflected, which leaves fewer king squares to
// number. The king pair comes first, then the mover's men, then the other side's groups.
uint64_t compute_pawnless(const IndexPlan& plan, const PieceSquareList& mover, const PieceSquareList& other) {
  int king = mover[KING_SLOT], other_king = other[KING_SLOT];
  if (uint32_t(king) > 63 || uint32_t(other_king) > 63) return TB_INDEX_NONE;
  const int mirror = quadrant_mirror[king];
  king ^= mirror;
  other_king ^= mirror;
  // Where the moving king's square alone does not settle the reflection, the other king's square
  // decides.
  const bool reflect = !(triangle_flag[king] && (off_diagonal_flag[king] || at_or_below_diagonal[other_king]));
  // Both kings and all men must go through the same transform, or the number would belong to
  // another position.
  auto transform = [mirror, reflect](int s) { return reflect ? diagonal_reflection[s ^ mirror] : s ^ mirror; };
  if (reflect) {
    king = diagonal_reflection[king];
    other_king = diagonal_reflection[other_king];
  }
  const int pair = pawnless_king_pairs[king][other_king];
  if (pair == KING_PAIR_INVALID) return TB_INDEX_NONE;

  uint64_t taken = bit_of(king) | bit_of(other_king);
  int men = 2;
  uint64_t number = uint64_t(pair);
  // Without block offsets the king pair itself is the leading number.
  if (plan.block_offsets) {
    uint64_t within = 0;
    if (!number_mover_groups(plan.block.data(), plan.block_groups, mover, transform, king, other_king, within, taken))
      return TB_INDEX_NONE;
    number = uint64_t(plan.block_offsets[pair]) + within;
    for (int g = 0; g < plan.block_groups; g++) men += plan.block[g].size;
  }

  // Groups take their squares in rank_order but are written as digits in name order, so the values
  // are kept by group and joined afterwards.
  uint64_t values[3] = {0, 0, 0};
  for (int r = 0; r < plan.other_groups; r++) {
    int g = plan.rank_order[r];
    int squares[3] = {0, 0, 0};
    if (!read_group(plan.other[g], other, transform, squares)) return TB_INDEX_NONE;
    values[g] = free_group_number(squares, plan.other[g].size, taken);
    taken |= squares_mask(squares, plan.other[g].size);
    men += plan.other[g].size;
  }
  // Men sharing a square leave fewer bits than men: four men with two on one square give three
  // bits.
  if (count_set(taken) != men) return TB_INDEX_NONE;
  for (int g = 0; g < plan.other_groups; g++) number = number * plan.other_radix[g] + values[g];
  return number;
}

// The numbers after the normal range: the capturing pawn's direction, the pawns
// that stay, and a block of the king pair with the remaining pieces.
uint64_t compute_en_passant(const IndexPlan& plan, const PieceSquareList& mover, const PieceSquareList& other, int base,
                            int ep, uint64_t mover_pawns, uint64_t other_pawns) {
  if (uint32_t(ep) > 63) return TB_INDEX_NONE;
  const int e = ep ^ base;
  const int file = file_of(e);
  int pawn, code, captured, origin;
  if (plan.mover_is_first) {  // the side to move's pawns advance upward
    // The pawn on the lower file is tried first, so a position where two pawns could capture gets
    // one number. For e = 44 a pawn on 35 gives code 10; otherwise a pawn on 37 gives code 4.
    // Codes run from 0 to 13.
    if (file >= 1 && e >= 9 && (mover_pawns & bit_of(e - 9))) {
      pawn = e - 9;
      code = file_of(pawn) + 7;
    } else if (file <= 6 && e >= 7 && (mover_pawns & bit_of(e - 7))) {
      pawn = e - 7;
      code = file_of(pawn) - 1;
    } else {
      // A square on which no pawn can capture yields no number at all, not the normal one.
      return TB_INDEX_NONE;
    }
    captured = e - 8;
    origin = e + 8;
  } else {
    if (file >= 1 && e <= 56 && (mover_pawns & bit_of(e + 7))) {
      pawn = e + 7;
      code = file_of(pawn) + 7;
    } else if (file <= 6 && e <= 54 && (mover_pawns & bit_of(e + 9))) {
      pawn = e + 9;
      code = file_of(pawn) - 1;
    } else {
      return TB_INDEX_NONE;
    }
    captured = e + 8;
    origin = e - 8;
  }
  if (captured < 0 || captured > 63 || origin < 0 || origin > 63 || !(other_pawns & bit_of(captured)))
    return TB_INDEX_NONE;

  // The code already fixes the capturing pawn, the captured pawn, the square between and the
  // square the double step began on. The pawns that stay are ranked over what is left, without
  // these squares.
  uint64_t remaining, skip;
  if (plan.mover_is_first) {
    remaining = mover_pawns & ~bit_of(pawn);
    skip = other_pawns | bit_of(e) | bit_of(origin) | bit_of(pawn);
  } else {
    remaining = other_pawns & ~bit_of(captured);
    skip = mover_pawns | bit_of(e) | bit_of(origin) | bit_of(captured);
  }
  int values[2], count = 0;
  for (uint64_t set = remaining; set && count < 2; set &= set - 1) {
    int s = __builtin_ctzll(set);
    values[count++] = s - 8 - count_set(skip & below(s));
  }
  // The direction code is the lowest digit. One staying pawn has 48 - 4 = 44 possible squares,
  // which gives 14 * 44 = 616 numbers.
  uint64_t q = uint64_t(code);
  if (count == 1) {
    q += 14 * uint64_t(values[0]);
  } else if (count == 2) {  // values[0] < values[1]: the set is read upward
    q += 14 * uint64_t(values[0]) + 602 * uint64_t(values[1] - 1) * uint64_t(std::max(values[1] - 2, 0));
  }

  const int king = mover[KING_SLOT] ^ base, other_king = other[KING_SLOT] ^ base;
  uint64_t block = uint64_t(pawn_king_pairs[king][other_king]);
  if (plan.ep_block_offsets) {
    uint64_t within = 0, occupied = 0;
    auto transform = [base](int s) { return s ^ base; };
    if (!number_mover_groups(plan.ep_block.data(), plan.ep_block_groups, mover, transform, king, other_king, within,
                             occupied))
      return TB_INDEX_NONE;
    block = uint64_t(plan.ep_block_offsets[block]) + within;
  }
  if (!plan.mover_is_first) {
    // The en passant square and the origin square are empty, yet count as taken: the double step
    // just passed over them, so no piece can stand there.
    const uint64_t taken = bit_of(king) | bit_of(other_king) | mover_pawns | other_pawns | bit_of(e) | bit_of(origin);
    for (int g = 0; g < plan.other_groups; g++) {
      int squares[3] = {0, 0, 0};
      auto transform = [base](int s) { return s ^ base; };
      if (!read_group(plan.other[g], other, transform, squares)) return TB_INDEX_NONE;
      block = block * plan.ep_other_radix[g] + free_group_number(squares, plan.other[g].size, taken);
    }
  }
  // Starting at normal_range keeps these numbers apart from those of ordinary positions.
  return plan.normal_range + block * plan.ep_q_radix + q;
}

uint64_t compute_pawns(const IndexPlan& plan, const PieceSquareList& mover, const PieceSquareList& other, int ep,
                       int invert) {
  int king = mover[KING_SLOT], other_king = other[KING_SLOT];
  if (uint32_t(king) > 63 || uint32_t(other_king) > 63) return TB_INDEX_NONE;
  // With pawns on the board it may be mirrored left to right, by the moving king's file, and
  // turned over for the colours, but not reflected on a diagonal, as pawns have a direction.
  const int base = king_file_mirror[king] ^ colour_flip[invert & 1];
  // The xor with 56 flips the ranks, so square 12 becomes 52. It applies to the block alone; later
  // digits stay in base coordinates.
  const int block_mask = base ^ (plan.flip_block ? 56 : 0);
  const int i = king ^ block_mask, j = other_king ^ block_mask;
  const int pair = pawn_king_pairs[i][j];
  if (pair == KING_PAIR_INVALID) return TB_INDEX_NONE;

  // The block is numbered in block coordinates; the occupancy below is kept in
  // base coordinates, which differ from them by a whole-rank flip at most.
  uint64_t within = 0, block_occupied = 0;
  auto to_block = [block_mask](int s) { return s ^ block_mask; };
  if (!number_mover_groups(plan.block.data(), plan.block_groups, plan.block_is_other ? other : mover, to_block, i, j,
                           within, block_occupied))
    return TB_INDEX_NONE;
  uint64_t number = uint64_t(plan.block_offsets[pair]) + within;

  auto to_base = [base](int s) { return s ^ base; };
  int squares[3] = {0, 0, 0};
  uint64_t mover_men = 0, mover_pawns = 0, other_pawns = 0;
  int men = 2;
  for (int g = 0; g < plan.block_groups; g++) men += plan.block[g].size;
  // Here the moving side has a bare king and the block consists of the other side's pawns, which
  // must still count as taken for the pieces below.
  if (plan.block_is_other) {
    if (!read_group(plan.block[0], other, to_base, squares)) return TB_INDEX_NONE;
    other_pawns = squares_mask(squares, plan.other_pawns);
  } else {
    for (int g = 0; g < plan.block_groups; g++) {
      if (!read_group(plan.block[g], mover, to_base, squares)) return TB_INDEX_NONE;
      uint64_t mask = squares_mask(squares, plan.block[g].size);
      mover_men |= mask;
      if (plan.block[g].type == MAN_PAWN_MOVER) mover_pawns = mask;
    }
  }

  uint64_t pawn_value = 0;
  if (plan.other_pawn_digit) {
    const IndexGroup pawns{0, MAN_PAWN_OTHER, uint8_t(plan.other_pawns)};
    if (!read_group(pawns, other, to_base, squares)) return TB_INDEX_NONE;
    int ranks[3] = {0, 0, 0};
    for (int k = 0; k < plan.other_pawns; k++) {
      if (squares[k] < 8 || squares[k] > 55) return TB_INDEX_NONE;
      // Pawns have the 48 squares 8 to 55, less those of the mover's pawns: a pawn on 20 with a
      // mover's pawn on 12 has rank 20 - 8 - 1 = 11. Pieces are not skipped, since the plan's
      // radix leaves out pawns alone.
      ranks[k] = squares[k] - 8 - count_set(mover_pawns & below(squares[k]));
    }
    other_pawns = squares_mask(squares, plan.other_pawns);
    pawn_value = like_group_number(ranks, plan.other_pawns);
    men += plan.other_pawns;
  }

  // The pawns enter here before any piece of the other side is ranked, matching the squares
  // make_index_plan subtracts for its radixes.
  uint64_t taken = bit_of(king ^ base) | bit_of(other_king ^ base) | mover_men | other_pawns;
  for (int g = 0; g < plan.other_groups; g++) {
    if (!read_group(plan.other[g], other, to_base, squares)) return TB_INDEX_NONE;
    number = number * plan.other_radix[g] + free_group_number(squares, plan.other[g].size, taken);
    taken |= squares_mask(squares, plan.other[g].size);
    men += plan.other[g].size;
  }
  if (count_set(taken) != men) return TB_INDEX_NONE;
  // The pawn digit comes last and so varies fastest, although its squares were taken before the
  // pieces.
  if (plan.other_pawn_digit) number = number * plan.other_pawn_radix + pawn_value;

  // When the plan has no en passant range, ep is ignored and the normal number stands.
  if (plan.en_passant && ep != NO_EP_SQUARE)
    return compute_en_passant(plan, mover, other, base, ep, mover_pawns, other_pawns);
  return number;
}

// A side's groups of like men: largest group first, then queen to pawn.
int collect_groups(const std::array<uint8_t, 5>& counts, bool with_pawns, uint8_t pawn_type,
                   std::array<IndexGroup, 3>& groups) {
  int n = 0;
  for (int kind = 4; kind >= (with_pawns ? 0 : 1); kind--) {
    if (!counts[kind] || n == 3) continue;
    // Each kind has three consecutive places in the square list, hence the slot 3 * kind.
    groups[n++] = IndexGroup{uint8_t(3 * kind), kind ? uint8_t(kind + 1) : pawn_type, counts[kind]};
  }
  // Being stable, the sort keeps groups of equal size in queen to pawn order; a pawn pair goes
  // ahead of a single queen.
  std::stable_sort(groups.begin(), groups.begin() + n,
                   [](const IndexGroup& a, const IndexGroup& b) { return a.size > b.size; });
  return n;
}

// The offsets of a block, looked up by its men's types in descending order.
const GroupOffsets& block_offsets_of(bool pawn_system, const std::array<IndexGroup, 3>& groups, int count) {
  int types[3] = {0, 0, 0}, men = 0;
  for (int g = 0; g < count; g++)
    for (int k = 0; k < groups[g].size && men < 3; k++) types[men++] = groups[g].type;
  // Groups arrive ordered by size, so types can be out of order: a pair of type 2 with a single
  // type 5 reads 2, 2, 5 and becomes 5, 2, 2.
  for (int a = 0; a < men; a++)
    for (int b = a + 1; b < men; b++)
      if (types[b] > types[a]) std::swap(types[a], types[b]);
  return find_group_offsets(pawn_system, men, types);
}

}  // namespace

// Does the work that does not depend on squares, once per table side; 0 means that the first side
// moves. The plan keeps pointers into the offset tables, so these must outlive it.
IndexPlan make_index_plan(const TableMen& men, int table_side) {
  IndexPlan plan;
  plan.mover_is_first = table_side == 0;
  const std::array<uint8_t, 5>& mover = men[plan.mover_is_first ? 0 : 1];
  const std::array<uint8_t, 5>& other = men[plan.mover_is_first ? 1 : 0];
  plan.pawn_system = mover[0] || other[0];
  plan.other_pawns = other[0];
  int mover_men = 0;
  for (int kind = 0; kind < 5; kind++) mover_men += mover[kind];

  // A mover with men puts them in the block. A bare king against pawns takes the other side's
  // pawns instead, and with no pawns on the board the king pair stands alone.
  if (mover_men) {
    plan.block_groups = collect_groups(mover, true, MAN_PAWN_MOVER, plan.block);
  } else if (plan.pawn_system) {
    plan.block_is_other = true;
    plan.block_groups = 1;
    plan.block[0] = IndexGroup{0, MAN_PAWN_OTHER, other[0]};
  }
  // The plain count of king pairs holds when there is no block; otherwise the total from the
  // offsets replaces it, because they already run over the pairs.
  uint64_t block_total = plan.pawn_system ? PAWN_KING_PAIRS : PAWNLESS_KING_PAIRS;
  if (plan.block_groups) {
    const GroupOffsets& offsets = block_offsets_of(plan.pawn_system, plan.block, plan.block_groups);
    plan.block_offsets = offsets.offsets.empty() ? nullptr : offsets.offsets.data();
    block_total = offsets.total;
  }
  // The second side's pawns advance toward lower squares; flipping the ranks lets its block be
  // numbered as if they moved upward.
  for (int g = 0; g < plan.block_groups; g++)
    if (plan.block[g].type <= MAN_PAWN_MOVER && !plan.mover_is_first) plan.flip_block = true;

  // The other side's pieces: digits in name order. Without pawns its single
  // men take their squares before a pair does; with pawns the name order holds.
  std::array<uint8_t, 5> other_pieces = other;
  other_pieces[0] = 0;
  plan.other_groups = 0;
  for (int kind = 4; kind >= 1; kind--)
    if (other_pieces[kind])
      plan.other[plan.other_groups++] = IndexGroup{uint8_t(3 * kind), uint8_t(kind + 1), other[kind]};
  int r = 0;
  if (plan.pawn_system) {
    for (int g = 0; g < plan.other_groups; g++) plan.rank_order[r++] = uint8_t(g);
  } else {
    for (int g = 0; g < plan.other_groups; g++)
      if (plan.other[g].size == 1) plan.rank_order[r++] = uint8_t(g);
    for (int g = 0; g < plan.other_groups; g++)
      if (plan.other[g].size > 1) plan.rank_order[r++] = uint8_t(g);
  }
  // Squares in use before the other side's pieces: both kings, the mover's men and any pawns of
  // the other side.
  int taken = 2 + mover_men + (plan.pawn_system ? other[0] : 0);
  uint64_t range = block_total;
  for (int k = 0; k < plan.other_groups; k++) {
    IndexGroup& group = plan.other[plan.rank_order[k]];
    // Follows rank_order, as the computation does. With 3 squares taken, a single man has 61
    // choices and a pair after it 60 * 59 / 2 = 1770.
    plan.other_radix[plan.rank_order[k]] = uint32_t(choose(uint64_t(64 - taken), group.size));
    taken += group.size;
  }
  for (int g = 0; g < plan.other_groups; g++) range *= plan.other_radix[g];
  plan.other_pawn_digit = plan.pawn_system && !plan.block_is_other && other[0] > 0;
  if (plan.other_pawn_digit) {
    // One pawn of each side gives 47; two pawns against one mover's pawn give 47 * 46 / 2 = 1081.
    plan.other_pawn_radix = uint32_t(choose(uint64_t(48 - mover[0]), other[0]));
    range *= plan.other_pawn_radix;
  }
  plan.normal_range = range;
  plan.full_count = range;

  // An en passant capture needs pawns on both sides, so other tables get no extra range.
  plan.en_passant = mover[0] > 0 && other[0] > 0;
  if (plan.en_passant) {
    int remaining = plan.mover_is_first ? mover[0] - 1 : other[0] - 1;
    plan.ep_q_radix = remaining == 0 ? 14 : remaining == 1 ? 616 : plan.mover_is_first ? 12642 : 13244;
    uint64_t ep_range = PAWN_KING_PAIRS;
    if (plan.mover_is_first) {
      // Pawns are left out of this block because the code and the staying pawns describe them.
      plan.ep_block_groups = collect_groups(mover, false, MAN_PAWN_MOVER, plan.ep_block);
      if (plan.ep_block_groups) {
        const GroupOffsets& offsets = block_offsets_of(true, plan.ep_block, plan.ep_block_groups);
        plan.ep_block_offsets = offsets.offsets.data();
        ep_range = offsets.total;
      }
    } else {
      int numbered = 0;
      for (int g = 0; g < plan.other_groups; g++) {
        plan.ep_other_radix[g] = uint32_t(choose(uint64_t(64 - (5 + other[0]) - numbered), plan.other[g].size));
        numbered += plan.other[g].size;
        ep_range *= plan.ep_other_radix[g];
      }
    }
    plan.full_count += ep_range * plan.ep_q_radix;
  }
  return plan;
}

// first and second are the table's sides, whoever is to move; the plan assigns the roles, so it
// must have been made for the same men and side. ep and invert have no effect on tables without
// pawns.
uint64_t compute_entry_number(const IndexPlan& plan, const PieceSquareList& first, const PieceSquareList& second,
                              int ep, int invert) {
  const PieceSquareList& mover = plan.mover_is_first ? first : second;
  const PieceSquareList& other = plan.mover_is_first ? second : first;
  return plan.pawn_system ? compute_pawns(plan, mover, other, ep, invert) : compute_pawnless(plan, mover, other);
}
