// One side's view of the board, for the terms written once for both colours:
// its own and the enemy's men, and squares, ranks and directions as that side
// sees them (forward is up for White, down for Black).
#pragma once

#include <array>

#include "board/tables.h"
#include "core/board.h"
#include "core/pawn_entry.h"

template <int side>
constexpr int ENEMY = 1 - side;
// The square step toward the side's promotion rank.
template <int side>
constexpr int FORWARD = side == WHITE ? 8 : -8;
// Added to a side's own score for the White-minus-Black total.
template <int side>
constexpr int SIGN = side == WHITE ? 1 : -1;

// The square as the side sees it: Black's a8 is its a1.
template <int side>
constexpr int relative_square(int square) {
  return side == WHITE ? square : square ^ 56;
}
template <int side>
constexpr int relative_rank(int square) {
  return side == WHITE ? rank_of(square) : 7 - rank_of(square);
}
// Whether the square stands below the side's relative rank r (a loop bound that
// costs a compare, not a shift).
template <int side>
constexpr bool below_relative_rank(int square, int r) {
  return side == WHITE ? square < 8 * r : square > 63 - 8 * r;
}

template <int side>
inline u64 pawns_of(const BoardState& p) {
  return side == WHITE ? p.w_pawn : p.b_pawn;
}
template <int side>
inline u64 knights_of(const BoardState& p) {
  return side == WHITE ? p.w_knight : p.b_knight;
}
template <int side>
inline u64 bishops_of(const BoardState& p) {
  return side == WHITE ? p.w_bishop : p.b_bishop;
}
template <int side>
inline u64 rooks_of(const BoardState& p) {
  return side == WHITE ? p.w_rook : p.b_rook;
}
template <int side>
inline u64 queens_of(const BoardState& p) {
  return side == WHITE ? p.w_queen : p.b_queen;
}
template <int side>
inline u64 men_of(const BoardState& p) {
  return side == WHITE ? p.white_occupied : p.black_occupied;
}
template <int side>
inline int king_of(const BoardState& p) {
  return side == WHITE ? p.white_king : p.black_king;
}
// Piece units (pawns and king not counted) and the pawn count.
template <int side>
inline int piece_units_of(const BoardState& p) {
  return side == WHITE ? p.white_pieces : p.black_pieces;
}
template <int side>
inline int pawn_count_of(const BoardState& p) {
  return side == WHITE ? p.white_pawns : p.black_pawns;
}
// The board code of the side's pawn.
template <int side>
constexpr int PAWN_CODE = side == WHITE ? 1 : -1;

// The square of a set nearest the side's promotion rank.
template <int side>
inline int most_advanced(u64 set) {
  return side == WHITE ? highest_square_in_set(set) : lowest_square_in_set(set);
}

// The squares from which the side's pawns would attack s.
template <int side>
inline u64 pawn_attackers_of(int s) {
  return side == WHITE ? pawn_attackers_white[s] : pawn_attackers_black[s];
}
// The squares ahead of s on its file, and behind it.
template <int side>
inline u64 ray_ahead(int s) {
  return side == WHITE ? ray_up[s] : ray_down[s];
}
template <int side>
inline u64 ray_behind(int s) {
  return side == WHITE ? ray_down[s] : ray_up[s];
}
// Ahead of s on its own and the neighbouring files; on the neighbouring files only.
template <int side>
inline u64 three_files_ahead(int s) {
  return side == WHITE ? three_files_above[s] : three_files_below[s];
}
template <int side>
inline u64 adjacent_files_ahead(int s) {
  return side == WHITE ? adjacent_files_above[s] : adjacent_files_below[s];
}
template <int side>
inline u64 adjacent_files_behind(int s) {
  return side == WHITE ? adjacent_files_below[s] : adjacent_files_above[s];
}
// The "square of the pawn" sets of the side's pawns with White or Black to move.
template <int side>
inline const std::array<u64, 64>& pawn_square_sets(int white_to_move) {
  if (side == WHITE) return white_to_move ? white_pawn_square_white_to_move : white_pawn_square_black_to_move;
  return white_to_move ? pawn_square_white_to_move : pawn_square_black_to_move;
}

// The side's facts in a pawn entry.
template <int side>
inline uint8_t& pawn_files(PawnTableEntry& e) {
  return side == WHITE ? e.white_pawn_files : e.black_pawn_files;
}
template <int side>
inline uint8_t& passed_files(PawnTableEntry& e) {
  return side == WHITE ? e.white_passed_files : e.black_passed_files;
}
template <int side>
inline uint8_t passed_files(const PawnTableEntry& e) {
  return side == WHITE ? e.white_passed_files : e.black_passed_files;
}
template <int side>
inline uint8_t& candidate_files(PawnTableEntry& e) {
  return side == WHITE ? e.white_candidate_files : e.black_candidate_files;
}
template <int side>
inline uint8_t candidate_files(const PawnTableEntry& e) {
  return side == WHITE ? e.white_candidate_files : e.black_candidate_files;
}
template <int side>
inline uint8_t pawn_files(const PawnTableEntry& e) {
  return side == WHITE ? e.white_pawn_files : e.black_pawn_files;
}
