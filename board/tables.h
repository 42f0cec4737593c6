// Tables built once at start-up, before any thread exists, and read-only after.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/board.h"

template <typename T, size_t N, size_t M>
using Table2 = std::array<std::array<T, M>, N>;

// Bit tables. File masks hold file f at bit 128 >> f (file a is the top bit).
// Nothing reads first_bit_16 and last_bit_16: the set scans of core/board.h give
// their answers with the processor's own instructions.
extern std::array<uint8_t, 65536> first_bit_16;
extern std::array<uint8_t, 65536> last_bit_16;
extern std::array<uint8_t, 256> file_count;
extern std::array<uint8_t, 256> leftmost_file;
extern std::array<uint8_t, 256> rightmost_file;
extern std::array<uint8_t, 256> adjacent_pair_file;
extern std::array<uint8_t, 256> widest_file_gap;
extern Table2<uint8_t, 256, 256> outside_passer_table;
extern Table2<uint8_t, 256, 256> outside_candidate_table;

// Square masks in the plain and the three rotated layouts; entry 64 is empty.
extern std::array<u64, 65> square_mask, square_clear_mask;
extern std::array<u64, 65> square_mask_rl90, square_mask_rl45, square_mask_rr45;
extern std::array<u64, 65> square_clear_rl90, square_clear_rl45, square_clear_rr45;
extern std::array<u64, 8> rank_mask, file_mask;
extern u64 castle_path_white_kingside, castle_path_white_queenside;
extern u64 castle_path_black_kingside, castle_path_black_queenside;
extern u64 rank_1_mask, rank_8_mask;
extern u64 hash_clear_mask, book_key_mask;
extern u64 kingside_files, queenside_files, files_f_to_h, files_a_to_c;
extern u64 seventh_rank_inner, second_rank_inner;
extern u64 trapped_bishop_squares_white, trapped_bishop_squares_black;
extern std::array<u64, 6> trapped_rook_squares_white, trapped_rook_squares_black;
extern std::array<u64, 8> wing_pawn_pairs;
// The duo test reads pawn_neighbours; no evaluation term reads the behind and ahead sets.
extern std::array<u64, 64> pawn_neighbours, pawn_neighbours_behind, pawn_neighbours_ahead;
extern std::array<u64, 64> edge_guard_squares, edge_neighbour_squares;

// Attack tables. The line tables are indexed by the 8-bit occupancy of the line.
extern std::array<u64, 64> pawn_attackers_white, pawn_attackers_black;
extern std::array<u64, 64> knight_attacks, king_attacks;
extern Table2<u64, 64, 256> rank_attacks, file_attacks, diag_attacks_rl45, diag_attacks_rr45;
extern Table2<int32_t, 64, 256> diag_mobility_rl45, diag_mobility_rr45;
extern std::array<u64, 65> ray_up, ray_down, ray_right, ray_left;
extern std::array<u64, 65> ray_up_right, ray_up_left, ray_down_right, ray_down_left;
extern Table2<int8_t, 64, 64> square_direction;
extern Table2<u64, 64, 64> obstructed;

// Masks serving the evaluation and the pawn code.
extern std::array<u64, 64> ep_neighbours;
extern u64 rank_3_mask, rank_6_mask, not_file_a, not_file_h, files_b_to_g;
extern u64 light_squares, dark_squares;
extern std::array<u64, 4> corner_patterns, centre_patterns;
extern std::array<u64, 64> adjacent_files, adjacent_files_above, adjacent_files_below;
extern std::array<u64, 64> three_files_above, three_files_below;
extern std::array<u64, 64> pawn_square_black_to_move, pawn_square_white_to_move;
extern std::array<u64, 64> white_pawn_square_white_to_move, white_pawn_square_black_to_move;

// Random keys. piece_keys is indexed [side][kind][square]; kinds 0 and 4 are unused.
extern Table2<std::array<u64, 64>, 2, 8> piece_keys;
// Storage order: white king side, white queen side, black king side, black queen side.
extern std::array<u64, 4> castle_keys;
extern std::array<u64, 65> ep_keys;
extern std::array<u64, 2> side_keys;

// The key that stands for an absent castling right (bit 1 king side, 2 queen side).
inline u64 castle_key(int side, int right_bit) { return castle_keys[(side ? 0 : 2) + right_bit - 1]; }

constexpr std::array<int8_t, 64> diag_shift_rl45 = [] {
  std::array<int8_t, 64> shift{};
  for (int s = 0; s < 64; s++) {
    int d = file_of(s) + rank_of(s), count = 0;
    for (int e = 0; e <= d; e++) count += e < 8 ? e + 1 : 15 - e;
    shift[s] = int8_t(64 - count);
  }
  return shift;
}();

constexpr std::array<int8_t, 64> diag_shift_rr45 = [] {
  std::array<int8_t, 64> shift{};
  for (int s = 0; s < 64; s++) {
    int e = file_of(s) - rank_of(s), count = 0;
    for (int k = 7; k >= e; k--) count += 8 - (k < 0 ? -k : k);
    shift[s] = int8_t(64 - count);
  }
  return shift;
}();

// The n most significant bits; for 64 < n < 128 the low 128 - n bits.
constexpr u64 leading_ones_mask(int n) {
  if (n <= 0) return 0;
  if (n < 64) return ~u64(0) << (64 - n);
  if (n == 64) return ~u64(0);
  return ~u64(0) >> (n - 64);
}

// Every table above, in the order the later builders rely on.
void build_start_up_tables();
void build_bit_tables();
void build_square_masks();
void generate_hash_keys();
void build_attack_tables();
void build_evaluation_masks();
void build_king_race_masks();

// One draw of the shared additive generator (the keys are its first 1676 draws).
u32 next_random_word();

// The occupancy bytes of the four line layouts.
inline int rank_byte(const BoardState& p, int s) {
  return int(((p.white_occupied | p.black_occupied) >> (56 - 8 * rank_of(s))) & 255);
}
inline int file_byte(const BoardState& p, int s) {
  return int((p.occupied_rotated_left90 >> (56 - 8 * file_of(s))) & 255);
}
inline int diag_byte_rl45(const BoardState& p, int s) {
  return int((p.occupied_rotated_left45 >> diag_shift_rl45[s]) & 255);
}
inline int diag_byte_rr45(const BoardState& p, int s) {
  return int((p.occupied_rotated_right45 >> diag_shift_rr45[s]) & 255);
}

inline u64 attacks_bishop(const BoardState& p, int s) {
  return diag_attacks_rl45[s][diag_byte_rl45(p, s)] | diag_attacks_rr45[s][diag_byte_rr45(p, s)];
}
inline u64 attacks_rook(const BoardState& p, int s) {
  return rank_attacks[s][rank_byte(p, s)] | file_attacks[s][file_byte(p, s)];
}
inline u64 attacks_queen(const BoardState& p, int s) { return attacks_bishop(p, s) | attacks_rook(p, s); }
