// The tables every entry number is built from: the two king-pair systems with
// their symmetry transforms (fixed), and the ranks of the squares each type of man
// may take with the offsets of every king pair's block (built once).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/board.h"

// The men the offsets count; a pawn's type depends on whether its side moves.
enum IndexManType : int {
  MAN_PAWN_OTHER = 0,
  MAN_PAWN_MOVER = 1,
  MAN_KNIGHT = 2,
  MAN_BISHOP = 3,
  MAN_ROOK = 4,
  MAN_QUEEN = 5,
};
constexpr int INDEX_MAN_TYPES = 6;

constexpr int16_t KING_PAIR_INVALID = 4000;
constexpr int PAWNLESS_KING_PAIRS = 462;
constexpr int PAWN_KING_PAIRS = 1806;
constexpr uint8_t SQUARE_NOT_ALLOWED = 255;

using KingPairTable = std::array<std::array<int16_t, 64>, 64>;
using SquareTable = std::array<int32_t, 64>;
using SquareFlags = std::array<uint8_t, 64>;

constexpr bool kings_touch(int a, int b) {
  int file_gap = file_of(a) - file_of(b), rank_gap = rank_of(a) - rank_of(b);
  return file_gap >= -1 && file_gap <= 1 && rank_gap >= -1 && rank_gap <= 1;
}

constexpr SquareFlags make_triangle_flags() {
  SquareFlags flags{};
  for (int s : {0, 1, 2, 3, 9, 10, 11, 18, 19, 27}) flags[s] = 1;  // a1 b1 c1 d1 b2 c2 d2 c3 d3 d4
  return flags;
}

inline constexpr SquareFlags triangle_flag = make_triangle_flags();

constexpr SquareFlags make_off_diagonal_flags() {
  SquareFlags flags{};
  for (int s = 0; s < 64; s++) flags[s] = file_of(s) != rank_of(s);
  return flags;
}
inline constexpr SquareFlags off_diagonal_flag = make_off_diagonal_flags();

constexpr SquareFlags make_at_or_below_diagonal() {
  SquareFlags flags{};
  for (int s = 0; s < 64; s++) flags[s] = file_of(s) >= rank_of(s);
  return flags;
}
inline constexpr SquareFlags at_or_below_diagonal = make_at_or_below_diagonal();

constexpr SquareTable make_quadrant_mirror() {
  SquareTable table{};
  for (int s = 0; s < 64; s++) table[s] = (file_of(s) >= 4 ? 7 : 0) | (rank_of(s) >= 4 ? 56 : 0);
  return table;
}
inline constexpr SquareTable quadrant_mirror = make_quadrant_mirror();

constexpr SquareTable make_diagonal_reflection() {
  SquareTable table{};
  for (int s = 0; s < 64; s++) table[s] = 8 * file_of(s) + rank_of(s);
  return table;
}
inline constexpr SquareTable diagonal_reflection = make_diagonal_reflection();

constexpr SquareTable make_king_file_mirror() {
  SquareTable table{};
  for (int s = 0; s < 64; s++) table[s] = file_of(s) >= 4 ? 7 : 0;
  return table;
}
inline constexpr SquareTable king_file_mirror = make_king_file_mirror();

// Indexed by `invert`: the ranks are flipped when the first-named side is Black.
inline constexpr std::array<int32_t, 2> colour_flip = {0, 56};

// Valid pairs are numbered in the order of 64 * moving king + other king.
constexpr KingPairTable make_king_pairs(bool pawns) {
  KingPairTable table{};
  int16_t next = 0;
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++) {
      bool valid = i != j && !kings_touch(i, j) &&
                   (pawns ? file_of(i) < 4 : triangle_flag[i] && (off_diagonal_flag[i] || at_or_below_diagonal[j]));
      table[i][j] = valid ? next++ : KING_PAIR_INVALID;
    }
  return table;
}
inline constexpr KingPairTable pawnless_king_pairs = make_king_pairs(false);
inline constexpr KingPairTable pawn_king_pairs = make_king_pairs(true);

// [other king][square]: the square's rank among those the type may take, or
// SQUARE_NOT_ALLOWED.
using SquareRankTable = std::array<std::array<uint8_t, 64>, 64>;

// The first entry number of every king pair's block of one group of men, and the
// sum of all blocks.
struct GroupOffsets {
  std::vector<int32_t> offsets;
  uint32_t total = 0;
};

extern std::array<SquareRankTable, INDEX_MAN_TYPES> square_ranks;
extern std::array<std::array<uint8_t, 64>, INDEX_MAN_TYPES> square_counts;

// Builds the ranks and every group's offsets; later calls return at once.
void build_index_tables();

// The offsets of a group of one to three men in one king-pair system, their
// types in descending order; an empty record for a group no table holds.
const GroupOffsets& find_group_offsets(bool pawn_system, int men, const int* types);
