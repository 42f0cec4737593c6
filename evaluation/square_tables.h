// Fixed tables of the static evaluation. Square tables are written the way a
// board is read (rank 8 first) and stored by square; Black's copies swap ranks.
#pragma once

#include <array>
#include <cstdint>

using SquareTable = std::array<int8_t, 64>;

namespace square_table_detail {

// Rows from rank 8 down to rank 1, files a to h, into square order (a1 = 0).
constexpr SquareTable from_diagram(const std::array<int8_t, 64>& rows) {
  SquareTable t{};
  // Row 0 of the diagram is rank 8, so rows[0] lands on t[56] (a8) and rows[56] on t[0] (a1).
  // Values must fit int8_t, -128 to 127.
  for (int i = 0; i < 8; i++)
    for (int f = 0; f < 8; f++) t[(7 - i) * 8 + f] = rows[i * 8 + f];
  return t;
}

// XOR with 56 flips the three rank bits and keeps the file: Black's c3 (18) reads White's c6 (42).
// Applying it twice gives the first table back.
constexpr SquareTable swap_ranks(const SquareTable& white) {
  SquareTable t{};
  for (int s = 0; s < 64; s++) t[s] = white[s ^ 56];
  return t;
}

// Usable in constant expressions, which the tables built at compile time need; std::abs is not
// constexpr before C++23.
constexpr int absolute(int v) { return v < 0 ? -v : v; }

}  // namespace square_table_detail

// Index [side][square], side 0 Black, 1 White.
using SidedSquareTable = std::array<SquareTable, 2>;

// Black's copy comes first to match side index 0. Its values keep their sign, so a
// White-minus-Black total has to subtract them.
constexpr SidedSquareTable sided(const SquareTable& white) { return {square_table_detail::swap_ranks(white), white}; }

// The two back ranks differ: a White knight on a1 costs 8, but on a8 it costs 32. For Black the
// same holds with a8 and a1 exchanged.
inline constexpr SidedSquareTable knight_squares = sided(square_table_detail::from_diagram({
    -32, -16, -8, -8, -8, -8, -16, -32,  //
    -24, -24, 4,  4,  4,  4,  -24, -24,  //
    -8,  2,   6,  6,  6,  6,  2,   -8,   //
    -8,  2,   6,  6,  6,  6,  2,   -8,   //
    -8,  2,   4,  4,  4,  4,  2,   -8,   //
    -8,  2,   2,  2,  2,  2,  2,   -8,   //
    -8,  -8,  0,  0,  0,  0,  -8,  -8,   //
    -8,  -8,  -8, -8, -8, -8, -8,  -8,
}));

// The home rank is negative throughout, so a bishop gains by leaving it: from c1 (-8) to b2 (2) is
// worth 10.
inline constexpr SidedSquareTable bishop_squares = sided(square_table_detail::from_diagram({
    -16, -16, 0,  0,  0,  0,  -16, -16,  //
    -16, 2,   4,  4,  4,  4,  2,   -16,  //
    -4,  2,   6,  6,  6,  6,  2,   -4,   //
    -4,  2,   6,  6,  6,  6,  2,   -4,   //
    -4,  2,   4,  4,  4,  4,  2,   -4,   //
    -4,  2,   2,  2,  2,  2,  2,   -4,   //
    -16, 2,   0,  0,  0,  0,  2,   -16,  //
    -16, -16, -8, -8, -8, -8, -16, -16,
}));

// Depends on the file alone, so swapping ranks changes nothing and both sides' copies are equal.
inline constexpr SidedSquareTable rook_squares = sided([] {
  constexpr int8_t row[8] = {0, 0, 4, 6, 6, 4, 0, 0};
  SquareTable t{};
  for (int s = 0; s < 64; s++) t[s] = row[s & 7];
  return t;
}());

// The peak of 12 is on d4, e4, d5 and e5. On the side's own third rank the a, b, g and h files
// cost 10, while d1 and e1 are neutral.
inline constexpr SidedSquareTable queen_squares = sided(square_table_detail::from_diagram({
    0,   0,   0,  0,  0,  0,  0,   0,    //
    -15, 0,   4,  5,  5,  4,  0,   -15,  //
    0,   2,   4,  10, 10, 4,  2,   0,    //
    0,   2,   10, 12, 12, 10, 2,   0,    //
    -10, 2,   10, 12, 12, 10, 2,   -10,  //
    -10, -10, 4,  10, 10, 4,  -10, -10,  //
    -10, 2,   8,  8,  8,  8,  2,   -10,  //
    -10, -8,  0,  0,  0,  0,  -8,  -10,
}));

// Endgame king tables by where the pawns stand.
inline constexpr SidedSquareTable king_squares_both = sided(square_table_detail::from_diagram({
    -50, -30, -30, -30, -30, -30, -30, -50,  //
    -30, -30, 0,   0,   0,   0,   -30, -30,  //
    -30, -10, 30,  40,  40,  30,  -10, -30,  //
    -30, -10, 30,  40,  40,  30,  -10, -30,  //
    -30, -10, 20,  30,  30,  20,  -10, -30,  //
    -30, -10, 0,   10,  10,  0,   -10, -30,  //
    -30, -20, -10, 0,   0,   -10, -20, -30,  //
    -50, -40, -30, -20, -20, -30, -40, -50,
}));

// Rewards a king near the e to h files: g5 scores 30 and b5 -50, so crossing the board is worth
// 80.
inline constexpr SidedSquareTable king_squares_kingside = sided(square_table_detail::from_diagram({
    -90, -70, -50, -30, -30, -30, -30, -30,  //
    -70, -50, -30, -30, 0,   0,   0,   -10,  //
    -70, -50, -30, -10, 30,  30,  30,  0,    //
    -70, -50, -30, -10, 30,  30,  30,  0,    //
    -70, -50, -30, -10, 30,  30,  30,  0,    //
    -70, -50, -30, -10, 20,  20,  20,  0,    //
    -70, -50, -30, -20, -10, -10, -10, -10,  //
    -90, -70, -50, -40, -30, -20, -20, -30,
}));

// The kingside table with its files reversed, except that e7 is -20 here while d7 is -30 there. A
// change to one table therefore usually needs its mirror in the other.
inline constexpr SidedSquareTable king_squares_queenside = sided(square_table_detail::from_diagram({
    -30, -30, -30, -30, -30, -50, -70, -90,  //
    -10, 0,   0,   0,   -20, -30, -50, -70,  //
    0,   30,  30,  30,  -10, -30, -50, -70,  //
    0,   30,  30,  30,  -10, -30, -50, -70,  //
    0,   30,  30,  30,  -10, -30, -50, -70,  //
    0,   20,  20,  20,  -10, -30, -50, -70,  //
    -10, -10, -10, -10, -20, -30, -50, -70,  //
    -30, -20, -20, -30, -40, -50, -70, -90,
}));

// Nonzero just on files c to f from the side's fourth to seventh rank, and on the fourth only for
// d and e. The best squares are d6 and e6 with 18, or d3 and e3 for Black.
inline constexpr SidedSquareTable knight_outpost_values = sided(square_table_detail::from_diagram({
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 6,  12, 12, 6,  0, 0,  //
    0, 0, 12, 18, 18, 12, 0, 0,  //
    0, 0, 12, 15, 15, 12, 0, 0,  //
    0, 0, 0,  6,  6,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,
}));

// The White king's base danger by square.
inline constexpr SidedSquareTable king_square_danger = sided(square_table_detail::from_diagram({
    8, 8, 8, 8, 8, 8, 8, 8,  //
    7, 7, 7, 7, 7, 7, 7, 7,  //
    6, 6, 6, 6, 6, 6, 6, 6,  //
    5, 5, 5, 5, 5, 5, 5, 5,  //
    4, 4, 4, 4, 4, 4, 4, 4,  //
    3, 3, 3, 3, 3, 3, 3, 3,  //
    1, 1, 2, 3, 3, 2, 1, 1,  //
    1, 0, 2, 3, 3, 2, 0, 1,
}));

// Where the lone king is driven in pawnless endings; the same in all four quarters.
inline constexpr std::array<int32_t, 64> mating_edge_values = [] {
  // The rows run from rank 1 to rank 4; the upper half of the board folds onto them.
  constexpr int32_t low_ranks[4][8] = {{100, 96, 93, 90, 90, 93, 96, 100},
                                       {96, 80, 70, 60, 60, 70, 80, 96},
                                       {93, 70, 60, 50, 50, 60, 70, 93},
                                       {90, 60, 50, 40, 40, 50, 60, 90}};
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) {
    int r = s >> 3;
    // Rank index 7 maps to row 0 and 4 to row 3, so e8 scores 90 like e1, and e5 scores 40 like
    // e4.
    t[s] = low_ranks[r < 4 ? r : 7 - r][s & 7];
  }
  return t;
}();

// King, bishop and knight: the corners of the bishop's colour score highest.
inline constexpr std::array<int32_t, 64> kbn_dark_corner_values = [] {
  std::array<int32_t, 64> t{};
  // File plus rank is 7 along the a8-h1 diagonal, which gives the minimum of 30. At a1 the sum is
  // 0 and at h8 14, both 7 away, which gives 100.
  for (int s = 0; s < 64; s++) t[s] = 30 + 10 * square_table_detail::absolute((s & 7) + (s >> 3) - 7);
  return t;
}();

// The difference of file and rank is zero along the a1-h8 diagonal, giving 30, and 7 at a8 and h1,
// giving 100.
inline constexpr std::array<int32_t, 64> kbn_light_corner_values = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = 30 + 10 * square_table_detail::absolute((s & 7) - (s >> 3));
  return t;
}();

// By the pair owner's own pawn count.
inline constexpr std::array<int32_t, 9> bishop_pair_bonus = {20, 20, 20, 20, 20, 20, 20, 15, 8};

// By the opponent's piece units; the last entry serves every larger count.
inline constexpr std::array<int32_t, 21> passer_weight_by_pieces = {96, 48, 48, 48, 45, 42, 40, 40, 36, 36, 32,
                                                                    32, 28, 28, 24, 24, 20, 20, 16, 16, 12};

// Climbs from 16 to 31 in steps of at most one over indexes 0 to 33, then stays at 32, so the
// highest weight is twice the lowest.
inline constexpr std::array<int32_t, 64> king_defect_weight = [] {
  constexpr int32_t first[34] = {16, 16, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22, 23,
                                 23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31};
  std::array<int32_t, 64> t{};
  for (int i = 0; i < 64; i++) t[i] = i < 34 ? first[i] : 32;
  return t;
}();

// By distance (or file distance) to the enemy king's target square.
inline constexpr std::array<int32_t, 8> knight_tropism = {3, 3, 3, 2, 1, 0, 0, 0};
// Equal to the knight's values but a separate table, so each piece can be tuned alone. Distances
// of five and more score nothing.
inline constexpr std::array<int32_t, 8> bishop_tropism = {3, 3, 3, 2, 1, 0, 0, 0};
inline constexpr std::array<int32_t, 8> rook_tropism = {3, 3, 3, 2, 1, 0, 0, 0};
// Worth one more than the minor pieces up to distance 2, and the same from 3 on.
inline constexpr std::array<int32_t, 8> queen_tropism = {4, 4, 4, 2, 1, 0, 0, 0};
// Indexed by file distance: 4 on the same file, 3 on a neighbouring one, 1 two files away.
inline constexpr std::array<int32_t, 8> rook_file_tropism = {4, 3, 1, 0, 0, 0, 0, 0};
// Unlike the rook, the queen loses nothing on a neighbouring file, and she still scores 3 two
// files away.
inline constexpr std::array<int32_t, 8> queen_file_tropism = {5, 5, 3, 0, 0, 0, 0, 0};

// The larger of file and rank distance, which is the number of king moves on an empty board: a1
// (0) to h3 (23) gives 7 and 2, hence 7. For squares 0 to 63 the result is 0 to 7, so it fits the
// eight-entry tables above.
constexpr int square_distance(int a, int b) {
  int df = square_table_detail::absolute((a & 7) - (b & 7));
  int dr = square_table_detail::absolute((a >> 3) - (b >> 3));
  return df > dr ? df : dr;
}
