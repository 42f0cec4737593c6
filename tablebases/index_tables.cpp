/*
 * Works out how many placements a group of one to three men has for each king pair, and where each
 * pair's block of numbers begins. Squares are first ranked for each type against the king of the
 * side not to move, then the counts are multiplied into block sizes, whose running sums are the
 * offsets. The results sit in arrays filled once, so build_index_tables must have returned before
 * ranks or offsets are read.
 */
#include "tablebases/index_tables.h"

#include <mutex>

std::array<SquareRankTable, INDEX_MAN_TYPES> square_ranks;
std::array<std::array<uint8_t, 64>, INDEX_MAN_TYPES> square_counts;

namespace {

// [system][men - 1][36 t1 + 6 t2 + t3]; only the groups tables hold are filled.
std::array<std::array<std::array<GroupOffsets, 216>, 3>, 2> group_offsets;

std::once_flag tables_once;

// File and rank are tested apart so that a step cannot wrap: one file right of h1 (7) would
// otherwise pass for square 8, a2.
bool neighbours_by(int s, int j, const int (*steps)[2], int count) {
  for (int k = 0; k < count; k++) {
    int file = file_of(s) + steps[k][0], rank = rank_of(s) + steps[k][1];
    if (file >= 0 && file < 8 && rank >= 0 && rank < 8 && 8 * rank + file == j) return true;
  }
  return false;
}

// A man of the side to move may not stand where it would give contact check
// to the king of the side not to move, which no legal position holds.
bool type_excludes(int type, int j, int s) {
  static const int knight_steps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  static const int diagonal_steps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  static const int straight_steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  switch (type) {
    // A mover's pawn on e4 (28) is excluded when the king is on 35 or 37. The file tests keep a2
    // (8) from seeming to attack h2 (15).
    case MAN_PAWN_MOVER: return (file_of(s) > 0 && j == s + 7) || (file_of(s) < 7 && j == s + 9);
    case MAN_KNIGHT: return neighbours_by(s, j, knight_steps, 8);
    case MAN_BISHOP: return neighbours_by(s, j, diagonal_steps, 4);
    case MAN_ROOK: return neighbours_by(s, j, straight_steps, 4);
    case MAN_QUEEN: return neighbours_by(s, j, diagonal_steps, 4) || neighbours_by(s, j, straight_steps, 4);
    default: return false;
  }
}

void build_square_ranks(int type, SquareRankTable& ranks, std::array<uint8_t, 64>& counts) {
  bool pawn = type == MAN_PAWN_OTHER || type == MAN_PAWN_MOVER;
  for (int j = 0; j < 64; j++) {
    ranks[j].fill(SQUARE_NOT_ALLOWED);
    int count = 0;
    for (int s = pawn ? 8 : 0; s < (pawn ? 56 : 64); s++) {
      if (s == j || type_excludes(type, j, s)) continue;
      // At most 63 squares pass, so no rank reaches the 255 marker. With the king on b3, a mover's
      // pawn is barred from a2, c2 and b3, so b2 gets rank 0 and d2 rank 1.
      ranks[j][s] = uint8_t(count++);
    }
    counts[j] = uint8_t(count);
  }
}

uint32_t choose(uint32_t n, int k) {
  if (k == 1) return n;
  if (k == 2) return n * (n - 1) / 2;
  return n * (n - 1) * (n - 2) / 6;
}

// Like men are those of one type; a block multiplies the placements of each type.
uint32_t block_size(int men, const int* types, int i, int j) {
  uint32_t size = 1;
  for (int g = 0; g < men;) {
    int same = 1;
    while (g + same < men && types[g + same] == types[g]) same++;
    int t = types[g];
    // The moving king's square is taken off only if it was counted. With i on c3 and j on a1, a
    // queen has 60 - 1 squares and a rook 61 - 1, so the pair of them gives 59 * 60 = 3540.
    uint32_t available = square_counts[t][j] - (square_ranks[t][j][i] != SQUARE_NOT_ALLOWED ? 1 : 0);
    size *= choose(available, same);
    g += same;
  }
  return size;
}

void build_group_offsets(bool pawn_system, int men, const int* types) {
  const KingPairTable& pairs = pawn_system ? pawn_king_pairs : pawnless_king_pairs;
  int key = 36 * types[0] + (men > 1 ? 6 * types[1] : 0) + (men > 2 ? types[2] : 0);
  GroupOffsets& group = group_offsets[pawn_system][men - 1][key];
  group.offsets.assign(pawn_system ? PAWN_KING_PAIRS : PAWNLESS_KING_PAIRS, 0);
  uint32_t sum = 0;
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++) {
      if (pairs[i][j] == KING_PAIR_INVALID) continue;
      // The sum fits int32_t: 1806 blocks of fewer than 64 * 64 * 64 placements stay below 474
      // million.
      group.offsets[pairs[i][j]] = int32_t(sum);
      sum += block_size(men, types, i, j);
    }
  group.total = sum;
}

void build_all() {
  // The ranks must come first, because block_size reads them.
  for (int t = 0; t < INDEX_MAN_TYPES; t++) build_square_ranks(t, square_ranks[t], square_counts[t]);
  // No group mixes the other side's pawns with another type.
  for (int t1 = 0; t1 < INDEX_MAN_TYPES; t1++) {
    int one[1] = {t1};
    build_group_offsets(true, 1, one);
    if (t1 >= MAN_KNIGHT) build_group_offsets(false, 1, one);
    // Types never rise within a group, so the last is the smallest, and testing it alone keeps
    // pawns out of the pawnless system.
    for (int t2 = t1 == 0 ? 0 : 1; t2 <= (t1 == 0 ? 0 : t1); t2++) {
      int two[2] = {t1, t2};
      build_group_offsets(true, 2, two);
      if (t2 >= MAN_KNIGHT) build_group_offsets(false, 2, two);
      for (int t3 = t1 == 0 ? 0 : 1; t3 <= (t1 == 0 ? 0 : t2); t3++) {
        int three[3] = {t1, t2, t3};
        build_group_offsets(true, 3, three);
        if (t3 >= MAN_KNIGHT) build_group_offsets(false, 3, three);
      }
    }
  }
}

}  // namespace

void build_index_tables() { std::call_once(tables_once, build_all); }

// Types must be given in descending order: {5, 2} has key 192, while {2, 5} has key 102, a slot
// that stays empty.
const GroupOffsets& find_group_offsets(bool pawn_system, int men, const int* types) {
  static const GroupOffsets none;
  if (men < 1 || men > 3) return none;
  int key = 36 * types[0] + (men > 1 ? 6 * types[1] : 0) + (men > 2 ? types[2] : 0);
  return group_offsets[pawn_system][men - 1][key];
}
