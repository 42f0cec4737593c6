// The position record, the move word and the bit operations every set walk rests on.
#pragma once

#include <array>
#include <cstdint>

using u64 = uint64_t;
using u32 = uint32_t;

// Square s lives at bit 63 - s: a1 is the most significant bit, h8 the least.
enum PieceKind : int {
  PIECE_NONE = 0,
  PIECE_PAWN = 1,
  PIECE_KNIGHT = 2,
  PIECE_KING = 3,
  PIECE_BISHOP = 5,
  PIECE_ROOK = 6,
  PIECE_QUEEN = 7,
};

constexpr int BLACK = 0;
constexpr int WHITE = 1;

// Plies 65 and 66 are scratch plies for legality tests and notation.
constexpr int MAX_PLY = 64;
constexpr int SCRATCH_PLY = 65;
constexpr int PLY_STATES = 67;

struct BoardState {
  u64 white_occupied;
  u64 black_occupied;
  u64 occupied_rotated_left90;
  u64 occupied_rotated_left45;
  u64 occupied_rotated_right45;
  u64 rooks_queens;
  u64 bishops_queens;
  u64 w_pawn, w_knight, w_bishop, w_rook, w_queen;
  u64 b_pawn, b_knight, b_bishop, b_rook, b_queen;
  u64 hash_key;
  u64 pawn_hash_key;
  int32_t material_evaluation;
  int8_t white_king;
  int8_t black_king;
  int8_t board[64];
  int8_t white_pieces;
  int8_t white_minors;
  int8_t white_majors;
  int8_t white_pawns;
  int8_t black_pieces;
  int8_t black_minors;
  int8_t black_majors;
  int8_t black_pawns;
  int8_t TotalPieces;
};
static_assert(sizeof(BoardState) == 232, "the position record is 232 bytes");

// Castling bytes: bit 1 king side, bit 2 queen side; a negative value -p means
// the side castled at ply p inside a search.
struct PlyState {
  uint8_t ep_target;
  int8_t white_castling;
  int8_t black_castling;
  uint8_t reversible_count;
};
static_assert(sizeof(PlyState) == 4, "four bytes per ply");

// A move in 21 bits: from 0-5, to 6-11, moving kind 12-14, captured 15-17,
// promotion 18-20. Zero is the null move.
using PackedMove = u32;

constexpr int move_from(PackedMove m) { return m & 63; }
constexpr int move_to(PackedMove m) { return (m >> 6) & 63; }
constexpr int move_piece(PackedMove m) { return (m >> 12) & 7; }
constexpr int move_captured(PackedMove m) { return (m >> 15) & 7; }
constexpr int move_promotion(PackedMove m) { return (m >> 18) & 7; }
constexpr bool move_is_quiet(PackedMove m) { return (m & 0x1f8000) == 0; }
constexpr PackedMove make_move(int from, int to, int piece, int captured = 0, int promotion = 0) {
  return PackedMove(from | to << 6 | piece << 12 | captured << 15 | promotion << 18);
}

constexpr int file_of(int square) { return square & 7; }
constexpr int rank_of(int square) { return square >> 3; }
constexpr u64 square_bit(int square) { return u64(1) << (63 - square); }

// These scans use the processor's own instructions; see first_bit_16 in board/tables.h.

// The lowest-numbered square is the most significant bit; 64 for an empty set.
inline int lowest_square_in_set(u64 set) { return set ? __builtin_clzll(set) : 64; }

// The highest-numbered square is the least significant bit; 16 for an empty set.
inline int highest_square_in_set(u64 set) { return set ? 63 - __builtin_ctzll(set) : 16; }

inline int count_bits(u64 set) { return __builtin_popcountll(set); }
