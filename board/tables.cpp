/*
 * Fills the global lookup tables that turn board questions into array reads: square and zone
 * masks, sliding attacks for each line occupancy, random hash keys, and pawn and king geometry.
 * build_start_up_tables runs the six builders, and build_evaluation_masks reads rank_mask and
 * file_mask, so build_square_masks must come before it. The rotated masks, the line helpers and
 * the occupancy-byte readers of board/tables.h share one bit order per layout; changing one alone
 * makes the sliding attacks wrong. The hash keys come from a generator whose state moves on with
 * each draw, so an earlier draw or a second build gives other keys.
 */
#include "board/tables.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

std::array<uint8_t, 65536> first_bit_16;
std::array<uint8_t, 65536> last_bit_16;
std::array<uint8_t, 256> file_count;
std::array<uint8_t, 256> leftmost_file;
std::array<uint8_t, 256> rightmost_file;
std::array<uint8_t, 256> adjacent_pair_file;
std::array<uint8_t, 256> widest_file_gap;
// The first index is the file mask being judged, the second the file mask it is compared with. An
// entry counts how many of the first mask's two ends qualify, so it is 0, 1 or 2.
Table2<uint8_t, 256, 256> outside_passer_table;
Table2<uint8_t, 256, 256> outside_candidate_table;

std::array<u64, 65> square_mask, square_clear_mask;
std::array<u64, 65> square_mask_rl90, square_mask_rl45, square_mask_rr45;
std::array<u64, 65> square_clear_rl90, square_clear_rl45, square_clear_rr45;
std::array<u64, 8> rank_mask, file_mask;
u64 castle_path_white_kingside, castle_path_white_queenside;
u64 castle_path_black_kingside, castle_path_black_queenside;
u64 rank_1_mask, rank_8_mask;
u64 hash_clear_mask, book_key_mask;
u64 kingside_files, queenside_files, files_f_to_h, files_a_to_c;
u64 seventh_rank_inner, second_rank_inner;
u64 trapped_bishop_squares_white, trapped_bishop_squares_black;
std::array<u64, 6> trapped_rook_squares_white, trapped_rook_squares_black;
std::array<u64, 8> wing_pawn_pairs;
std::array<u64, 64> pawn_neighbours, pawn_neighbours_behind, pawn_neighbours_ahead;
std::array<u64, 64> edge_guard_squares, edge_neighbour_squares;

std::array<u64, 64> pawn_attackers_white, pawn_attackers_black;
std::array<u64, 64> knight_attacks, king_attacks;
Table2<u64, 64, 256> rank_attacks, file_attacks, diag_attacks_rl45, diag_attacks_rr45;
Table2<int32_t, 64, 256> diag_mobility_rl45, diag_mobility_rr45;
std::array<u64, 65> ray_up, ray_down, ray_right, ray_left;
std::array<u64, 65> ray_up_right, ray_up_left, ray_down_right, ray_down_left;
Table2<int8_t, 64, 64> square_direction;
Table2<u64, 64, 64> obstructed;

std::array<u64, 64> ep_neighbours;
u64 rank_3_mask, rank_6_mask, not_file_a, not_file_h, files_b_to_g;
u64 light_squares, dark_squares;
std::array<u64, 4> corner_patterns, centre_patterns;
std::array<u64, 64> adjacent_files, adjacent_files_above, adjacent_files_below;
std::array<u64, 64> three_files_above, three_files_below;
std::array<u64, 64> pawn_square_black_to_move, pawn_square_white_to_move;
std::array<u64, 64> white_pawn_square_white_to_move, white_pawn_square_black_to_move;

Table2<std::array<u64, 64>, 2, 8> piece_keys;
std::array<u64, 4> castle_keys;
std::array<u64, 65> ep_keys;
std::array<u64, 2> side_keys;

namespace {

// Builders address squares by file and rank; off-board coordinates give nothing.
constexpr bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
constexpr int square_at(int file, int rank) { return rank * 8 + file; }
u64 bit_at(int file, int rank) { return on_board(file, rank) ? square_bit(square_at(file, rank)) : 0; }

// Each name is a lower-case file letter and a rank digit: "c2" gives file 2, rank 1, square 10.
// The characters are used without a range test, so pass a1 to h8 only.
u64 squares_of(std::initializer_list<const char*> names) {
  u64 set = 0;
  for (const char* name : names) set |= square_bit(square_at(name[0] - 'a', name[1] - '1'));
  return set;
}

// The number of moves a king needs between two squares on an empty board: the larger of the file
// and rank distances, since a diagonal step covers one of each.
int chebyshev(int a, int b) { return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))); }

// Bit index of a square in each rotated layout.
int index_rl90(int s) { return 8 * file_of(s) + 7 - rank_of(s); }

// Adds the lengths of the anti-diagonals before this one, then the place within it. For b2, d is
// 2, the earlier lengths 1 + 2 give 3, and the offset 2 - 1 gives index 4, between a3 at 3 and c1
// at 5.
int index_rl45(int s) {
  int d = file_of(s) + rank_of(s), index = 0;
  for (int e = 0; e < d; e++) index += e < 8 ? e + 1 : 15 - e;
  int top_rank = std::min(d, 7);  // anti-diagonals are listed highest rank first
  return index + top_rank - rank_of(s);
}

// Diagonals are numbered from the h1 corner (e = 7) to the a8 corner (e = -7), each 8 - |e| long.
// For h2, e is 6, so the one square of diagonal 7 comes first and the offset 1 - 0 gives index 2,
// just after g1.
int index_rr45(int s) {
  int e = file_of(s) - rank_of(s), index = 0;
  for (int k = 7; k > e; k--) index += 8 - std::abs(k);
  int low_rank = std::max(0, -e);  // diagonals are listed lowest rank first
  return index + rank_of(s) - low_rank;
}

// The squares of a line in the order of its occupancy byte's bits.
struct Line {
  // Diagonals can be shorter than 8. Occupancy bits from length upwards then belong to
  // neighbouring lines or lie past the top of the word, so a reader of the byte must ignore them.
  int length = 0;
  int squares[8] = {};
};

// Runs from file h to file a because file a is the top bit of a rank byte, which puts file h at
// bit 0.
Line rank_line(int s) {
  Line line;
  for (int k = 0; k < 8; k++) line.squares[line.length++] = square_at(7 - k, rank_of(s));
  return line;
}

Line file_line(int s) {
  Line line;
  for (int k = 0; k < 8; k++) line.squares[line.length++] = square_at(file_of(s), k);
  return line;
}

Line anti_diagonal_line(int s) {  // from the lowest-rank end
  Line line;
  int d = file_of(s) + rank_of(s);
  for (int rank = std::max(0, d - 7); rank <= std::min(7, d); rank++)
    line.squares[line.length++] = square_at(d - rank, rank);
  return line;
}

Line diagonal_line(int s) {  // from the highest-rank end
  Line line;
  int e = file_of(s) - rank_of(s);
  for (int rank = std::min(7, 7 - e); rank >= std::max(0, -e); rank--)
    line.squares[line.length++] = square_at(e + rank, rank);
  return line;
}

// line_of must list the squares in the bit order of the byte that will index the table, or the
// attacks come out for the wrong squares.
void fill_line_attacks(Table2<u64, 64, 256>& table, Line (*line_of)(int)) {
  for (int s = 0; s < 64; s++) {
    Line line = line_of(s);
    // Finds the bit position of s on its own line. The search has no end test, so line_of(s) must
    // contain s.
    int at = 0;
    while (line.squares[at] != s) at++;
    for (int occupancy = 0; occupancy < 256; occupancy++) {
      u64 reach = 0;
      for (int step : {-1, 1}) {
        // Starts beside s, so the occupancy bit of s itself has no effect, and stops at the line's
        // length, so stray bits of other lines have none either.
        for (int k = at + step; k >= 0 && k < line.length; k += step) {
          // The first occupied square is added before the walk stops, whatever its colour, so
          // callers must mask out their own pieces. From a1 with d1 occupied, the rank walk gives
          // b1, c1 and d1.
          reach |= square_bit(line.squares[k]);
          if (occupancy & (1 << k)) break;
        }
      }
      table[s][occupancy] = reach;
    }
  }
}

// Leaves out s itself and takes no account of occupancy. At least one step must be nonzero, or the
// walk would never leave the board.
u64 ray_from(int s, int file_step, int rank_step) {
  u64 ray = 0;
  for (int f = file_of(s) + file_step, r = rank_of(s) + rank_step; on_board(f, r); f += file_step, r += rank_step)
    ray |= bit_at(f, r);
  return ray;
}

// State of an additive generator over 55 words. i is the slot to be updated and j the slot added
// to it; both move down together, so their distance around the ring stays fixed.
struct RandomState {
  bool needs_seed = true;
  u32 x[55];
  int i = 54, j = 23;
};
RandomState random_state;

constexpr u32 key_seed[55] = {
    0x5414d5f4, 0xb3935330, 0xd0773e27, 0xac62a182, 0x5db20c92, 0xc1e618ac, 0xd003926a, 0x171fa3b3,
    0x9ad12101, 0x762172c1, 0xbc5d9dc3, 0x07b72a70, 0x6e5ac890, 0xf7be54d1, 0x0d6332fa, 0x56ba8fbe,
    0xeba585ec, 0x571421c5, 0x96b3c079, 0x12eb9b92, 0xc07c0978, 0x0700c5bd, 0x31a43513, 0x74eba4aa,
    0x4ec55db5, 0x2c91c2e9, 0x208771f6, 0x304ee204, 0x1e004673, 0xf3ac22f9, 0xa8561feb, 0xded13435,
    0xd03e7513, 0xdae66bc2, 0x01c20be1, 0x46638997, 0xfb26ce62, 0x01f87fc3, 0xc0016099, 0x44429270,
    0xb04f4481, 0xf31b8ad7, 0x86dd7a46, 0x03e72091, 0x96a22589, 0x74dcb7d4, 0x12d0fc03, 0x474a16e8,
    0x2ff5717c, 0x54bded92, 0x783a9487, 0xe767978c, 0x3052d5cd, 0x16eca191, 0x8eaf6d15,
};

// The low word is drawn in a statement of its own because C++ does not fix the order in which the
// two operands of | are evaluated. Swapping the draws would change every key.
u64 next_random_key() {
  u64 low = next_random_word();
  return low | u64(next_random_word()) << 32;
}

}  // namespace

u32 next_random_word() {
  RandomState& r = random_state;
  // Seeding happens at the first draw, so no set-up call is needed. The state is shared and has no
  // lock, so draws from several threads at once would race.
  if (r.needs_seed) {
    for (int k = 0; k < 55; k++) r.x[k] = key_seed[k];
    r.i = 54;
    r.j = 23;
    r.needs_seed = false;
  }
  // The unsigned sum wraps modulo 2^32, as the generator needs. The new word replaces the oldest
  // one and is also the result.
  r.x[r.i] += r.x[r.j];
  u32 result = r.x[r.i];
  if (--r.j < 0) r.j = 54;
  if (--r.i < 0) r.i = 54;
  return result;
}

// The call order matters for the evaluation masks, which combine the rank and file masks.
// generate_hash_keys must also find the generator undrawn to give the expected keys.
void build_start_up_tables() {
  build_bit_tables();
  build_square_masks();
  generate_hash_keys();
  build_attack_tables();
  build_evaluation_masks();
  build_king_race_masks();
}

void build_bit_tables() {
  for (int v = 0; v < 65536; v++) {
    // Positions count from the top bit, and 16 means no bit is set. For 0x0050, with bits 6 and 4
    // set, first is 9 and last is 11.
    int first = 16, last = 16;
    for (int b = 15; b >= 0; b--)
      if (v & (1 << b)) {
        first = 15 - b;
        break;
      }
    for (int b = 0; b < 16; b++)
      if (v & (1 << b)) {
        last = 15 - b;
        break;
      }
    first_bit_16[v] = uint8_t(first);
    last_bit_16[v] = uint8_t(last);
  }
  auto has_file = [](int mask, int file) { return file >= 0 && file < 8 && (mask & (128 >> file)); };
  for (int m = 0; m < 256; m++) {
    // 8 marks an empty mask for left and right, one past the last file. widest counts the empty
    // files between two neighbouring occupied ones: files a and d give 3 - 0 - 1 = 2.
    int count = 0, left = 8, right = 8, widest = 0, previous = -1;
    for (int f = 0; f < 8; f++) {
      if (!has_file(m, f)) continue;
      count++;
      if (left == 8) left = f;
      right = f;
      if (previous >= 0) widest = std::max(widest, f - previous - 1);
      previous = f;
    }
    // The scan starts at file h, so it finds the rightmost pair of adjacent files and stores the
    // right-hand one. Files a, b, g and h give 7. A found pair gives at least 1, which leaves 0
    // free to mean none.
    int pair = 0;
    for (int k = 0; k <= 6; k++)
      if ((m >> k & 3) == 3) {
        pair = 7 - k;
        break;
      }
    file_count[m] = uint8_t(count);
    leftmost_file[m] = uint8_t(left);
    rightmost_file[m] = uint8_t(right);
    adjacent_pair_file[m] = uint8_t(pair);
    widest_file_gap[m] = uint8_t(widest);
  }
  // Needs a second pass because it looks up leftmost_file and rightmost_file for masks other than
  // m, so the whole of both tables must be filled first.
  for (int m = 0; m < 256; m++) {
    int l1 = leftmost_file[m], r1 = rightmost_file[m];
    for (int n = 0; n < 256; n++) {
      // The end file of m is removed from n before the comparison, so a file held by both masks
      // does not count against that end.
      int l2 = leftmost_file[l1 < 8 ? n & ~(128 >> l1) : n];
      int r2 = rightmost_file[r1 < 8 ? n & ~(128 >> r1) : n];
      // An outside passer needs a gap of at least two files from the nearest end of n; a candidate
      // may even lie one file inside it. With m holding a and h and n holding d and e, 3 > 1 and 7
      // > 5 make passer 2.
      int passer = (l1 < 8 && l2 > l1 + 1) + (r1 < 8 && r1 > r2 + 1);
      int candidate = (l1 < 8 && l1 <= l2 + 1) + (r1 < 8 && r1 >= r2 - 1);
      // One file is both ends of its mask and must not count twice. With m holding only d and n
      // only e, 3 <= 5 and 3 >= 3 make candidate 2, which is cut to 1.
      if (l1 == r1) {
        passer = std::min(passer, 1);
        candidate = std::min(candidate, 1);
      }
      outside_passer_table[m][n] = uint8_t(passer);
      outside_candidate_table[m][n] = uint8_t(candidate);
    }
  }
}

void build_square_masks() {
  for (int s = 0; s < 64; s++) {
    square_mask[s] = square_bit(s);
    // Index 0 is the top bit in every layout, hence 63 minus the index. The byte readers shift by
    // the same rule.
    square_mask_rl90[s] = u64(1) << (63 - index_rl90(s));
    square_mask_rl45[s] = u64(1) << (63 - index_rl45(s));
    square_mask_rr45[s] = u64(1) << (63 - index_rr45(s));
    square_clear_mask[s] = ~square_mask[s];
    square_clear_rl90[s] = ~square_mask_rl90[s];
    square_clear_rl45[s] = ~square_mask_rl45[s];
    square_clear_rr45[s] = ~square_mask_rr45[s];
  }
  square_mask[64] = square_mask_rl90[64] = square_mask_rl45[64] = square_mask_rr45[64] = 0;
  // The clear masks at index 64 are 0 too, not all ones, so ANDing a set with one of them empties
  // it.
  square_clear_mask[64] = square_clear_rl90[64] = square_clear_rl45[64] = square_clear_rr45[64] = 0;

  for (int i = 0; i < 8; i++) {
    rank_mask[i] = file_mask[i] = 0;
    for (int k = 0; k < 8; k++) {
      rank_mask[i] |= bit_at(k, i);
      file_mask[i] |= bit_at(i, k);
    }
  }
  castle_path_white_kingside = squares_of({"f1", "g1"});
  // The b-file square is included although the king does not cross it: the rook does, so it must
  // be empty as well.
  castle_path_white_queenside = squares_of({"b1", "c1", "d1"});
  castle_path_black_kingside = squares_of({"f8", "g8"});
  castle_path_black_queenside = squares_of({"b8", "c8", "d8"});
  rank_1_mask = rank_mask[0];
  rank_8_mask = rank_mask[7];
  // leading_ones_mask(111) is the low 17 bits, and the two top bits shifted by 3 are bits 60 and
  // 59. The complement is 0xE7FFFFFFFFFE0000, which clears those 19 bits and keeps the rest.
  hash_clear_mask = ~(leading_ones_mask(111) | leading_ones_mask(2) >> 3);
  book_key_mask = leading_ones_mask(16);
  kingside_files = file_mask[4] | file_mask[5] | file_mask[6] | file_mask[7];
  queenside_files = file_mask[0] | file_mask[1] | file_mask[2] | file_mask[3];
  files_f_to_h = file_mask[5] | file_mask[6] | file_mask[7];
  files_a_to_c = file_mask[0] | file_mask[1] | file_mask[2];
  seventh_rank_inner = rank_mask[6] & ~file_mask[0] & ~file_mask[7];
  second_rank_inner = rank_mask[1] & ~file_mask[0] & ~file_mask[7];
  trapped_bishop_squares_white = squares_of({"a7", "b8", "g8", "h7"});
  trapped_bishop_squares_black = squares_of({"a2", "b1", "g1", "h2"});
  // Entries 0 to 2 are for the a-file corner and 3 to 5 mirror them at the h-file corner; the
  // black sets are the same squares with the ranks flipped. Keep the order, since an entry is
  // known only by its index.
  trapped_rook_squares_white = {squares_of({"a2"}), squares_of({"a1", "a2"}), squares_of({"a1", "b1", "a2"}),
                                squares_of({"h2"}), squares_of({"h1", "h2"}), squares_of({"g1", "h1", "h2"})};
  trapped_rook_squares_black = {squares_of({"a7"}), squares_of({"a8", "a7"}), squares_of({"a8", "b8", "a7"}),
                                squares_of({"h7"}), squares_of({"h8", "h7"}), squares_of({"g8", "h8", "h7"})};
  wing_pawn_pairs = {squares_of({"a3", "b3"}), squares_of({"b3", "c3"}), squares_of({"f3", "g3"}),
                     squares_of({"g3", "h3"}), squares_of({"a6", "b6"}), squares_of({"b6", "c6"}),
                     squares_of({"f6", "g6"}), squares_of({"g6", "h6"})};

  for (int s = 0; s < 64; s++) {
    int f = file_of(s), r = rank_of(s);
    pawn_neighbours[s] = pawn_neighbours_behind[s] = pawn_neighbours_ahead[s] = 0;
    // Squares on the first and last ranks keep empty sets, as no pawn stands there. Behind and
    // ahead are seen from White's side, and inner_ranks drops end-rank squares: a2 has b2 behind
    // it but not b1, and b2 and b3 ahead.
    if (r >= 1 && r <= 6) {
      u64 inner_ranks = ~(rank_mask[0] | rank_mask[7]);
      pawn_neighbours[s] = bit_at(f - 1, r) | bit_at(f + 1, r);
      pawn_neighbours_behind[s] = (pawn_neighbours[s] | bit_at(f - 1, r - 1) | bit_at(f + 1, r - 1)) & inner_ranks;
      pawn_neighbours_ahead[s] = (pawn_neighbours[s] | bit_at(f - 1, r + 1) | bit_at(f + 1, r + 1)) & inner_ranks;
    }

    // Guard squares lie two steps inward from an edge square: e1 gives e3 and a4 gives c4. A
    // corner adds the two squares a knight's move away, so a1 gives a3, c1, b3 and c2. Inner
    // squares get empty sets.
    bool edge_file = f == 0 || f == 7, edge_rank = r == 0 || r == 7;
    int inward_file = f == 0 ? 1 : -1, inward_rank = r == 0 ? 1 : -1;
    u64 guard = 0, along = 0;
    if (edge_file && edge_rank) {
      guard = bit_at(f, r + 2 * inward_rank) | bit_at(f + 2 * inward_file, r) |
              bit_at(f + inward_file, r + 2 * inward_rank) | bit_at(f + 2 * inward_file, r + inward_rank);
    } else if (edge_rank) {
      guard = bit_at(f, r + 2 * inward_rank);
    } else if (edge_file) {
      guard = bit_at(f + 2 * inward_file, r);
    }
    // Not an else branch: a corner is on both edges and collects a neighbour along each, so a1
    // gives b1 and a2.
    if (edge_rank) along |= bit_at(f - 1, r) | bit_at(f + 1, r);
    if (edge_file) along |= bit_at(f, r - 1) | bit_at(f, r + 1);
    edge_guard_squares[s] = guard;
    edge_neighbour_squares[s] = along;
  }
}

void generate_hash_keys() {
  // Draw order is fixed: book files store keys made with exactly these draws.
  for (int s = 0; s < 64; s++) {
    for (int kind : {PIECE_PAWN, PIECE_KNIGHT, PIECE_BISHOP, PIECE_ROOK, PIECE_QUEEN, PIECE_KING}) {
      piece_keys[WHITE][kind][s] = next_random_key();
      piece_keys[BLACK][kind][s] = next_random_key();
    }
  }
  // The draws take both king sides before the queen sides, while castle_key() reads the array as
  // White's two rights and then Black's. That is why the indices run 0, 2, 1, 3.
  castle_keys[0] = next_random_key();  // white king side
  castle_keys[2] = next_random_key();  // black king side
  castle_keys[1] = next_random_key();  // white queen side
  castle_keys[3] = next_random_key();  // black queen side
  // Entry 0 takes no draw, so the draws start at square 1. Giving it one would shift the en
  // passant and side keys that follow.
  ep_keys[0] = 0;
  for (int s = 1; s <= 64; s++) ep_keys[s] = next_random_key();
  side_keys[0] = next_random_key();
  side_keys[1] = next_random_key();
}

void build_attack_tables() {
  constexpr int knight_steps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  for (int s = 0; s < 64; s++) {
    int f = file_of(s), r = rank_of(s);
    // The squares from which a white pawn attacks s, one rank below it: d3 and f3 for e4. The same
    // set is what a black pawn on s attacks.
    pawn_attackers_white[s] = bit_at(f - 1, r - 1) | bit_at(f + 1, r - 1);
    pawn_attackers_black[s] = bit_at(f - 1, r + 1) | bit_at(f + 1, r + 1);
    knight_attacks[s] = king_attacks[s] = 0;
    for (auto& step : knight_steps) knight_attacks[s] |= bit_at(f + step[0], r + step[1]);
    for (int df = -1; df <= 1; df++)
      for (int dr = -1; dr <= 1; dr++)
        if (df || dr) king_attacks[s] |= bit_at(f + df, r + dr);
    ray_up[s] = ray_from(s, 0, 1);
    ray_down[s] = ray_from(s, 0, -1);
    ray_right[s] = ray_from(s, 1, 0);
    ray_left[s] = ray_from(s, -1, 0);
    ray_up_right[s] = ray_from(s, 1, 1);
    ray_up_left[s] = ray_from(s, -1, 1);
    ray_down_right[s] = ray_from(s, 1, -1);
    ray_down_left[s] = ray_from(s, -1, -1);
  }
  ray_up[64] = ray_down[64] = ray_right[64] = ray_left[64] = 0;
  ray_up_right[64] = ray_up_left[64] = ray_down_right[64] = ray_down_left[64] = 0;

  // Each helper is paired with one byte reader of board/tables.h: rank_byte, file_byte,
  // diag_byte_rl45 and diag_byte_rr45, in this order.
  fill_line_attacks(rank_attacks, rank_line);
  fill_line_attacks(file_attacks, file_line);
  fill_line_attacks(diag_attacks_rl45, anti_diagonal_line);
  fill_line_attacks(diag_attacks_rr45, diagonal_line);
  for (int s = 0; s < 64; s++)
    for (int b = 0; b < 256; b++) {
      // Derived from the attack tables, so it must follow their filling. The count includes the
      // first blocker in each direction; d4 on an empty board gives 6 here and 7 on the other
      // diagonal.
      diag_mobility_rl45[s][b] = count_bits(diag_attacks_rl45[s][b]);
      diag_mobility_rr45[s][b] = count_bits(diag_attacks_rr45[s][b]);
    }

  for (int a = 0; a < 64; a++) {
    for (int b = 0; b < 64; b++) {
      int df = file_of(b) - file_of(a), dr = rank_of(b) - rank_of(a);
      // A direction is the step in square numbers, 8 per rank and 1 per file, so up and to the
      // left is 7. 0 means the squares are the same or share no line.
      int direction = 0;
      if (a != b) {
        if (dr == 0) direction = df > 0 ? 1 : -1;
        else if (df == 0) direction = dr > 0 ? 8 : -8;
        else if (df == dr) direction = dr > 0 ? 9 : -9;
        else if (df == -dr) direction = dr > 0 ? 7 : -7;
      }
      square_direction[a][b] = int8_t(direction);
      // All ones for squares on no common line, so a test against the occupied set finds them
      // blocked without a separate check. a1 to d1 gives b1 and c1, and touching squares give an
      // empty set.
      u64 between = ~u64(0);
      if (direction) {
        between = 0;
        for (int s = a + direction; s != b; s += direction) between |= square_bit(s);
      }
      obstructed[a][b] = between;
    }
  }
}

void build_evaluation_masks() {
  for (int s = 0; s < 64; s++) {
    int f = file_of(s), r = rank_of(s);
    // Only the fourth and fifth ranks have entries, as a double pawn step ends there. The set
    // holds the squares beside it, where an enemy pawn could capture en passant.
    ep_neighbours[s] = (r == 3 || r == 4) ? bit_at(f - 1, r) | bit_at(f + 1, r) : 0;
    u64 beside = (f > 0 ? file_mask[f - 1] : 0) | (f < 7 ? file_mask[f + 1] : 0);
    u64 above = 0, below = 0;
    for (int k = r + 1; k < 8; k++) above |= rank_mask[k];
    for (int k = 0; k < r; k++) below |= rank_mask[k];
    bool inner = r >= 1 && r <= 6;
    adjacent_files[s] = beside;
    // Empty on the first and last ranks, unlike three_files_above, which is filled from the first
    // rank too. For e4 it holds the d and f files from rank 5 to rank 8.
    adjacent_files_above[s] = inner ? beside & above : 0;
    adjacent_files_below[s] = inner ? beside & below : 0;
    three_files_above[s] = r <= 6 ? (beside | file_mask[f]) & above : 0;
    three_files_below[s] = r >= 1 ? (beside | file_mask[f]) & below : 0;
  }
  rank_3_mask = rank_mask[2];
  rank_6_mask = rank_mask[5];
  not_file_a = ~file_mask[0];
  not_file_h = ~file_mask[7];
  files_b_to_g = ~(file_mask[0] | file_mask[7]);
  light_squares = dark_squares = 0;
  // An odd sum of file and rank is a light square, so a1 with sum 0 is dark. The conditional picks
  // which variable receives the bit, and both must start at 0.
  for (int s = 0; s < 64; s++) ((file_of(s) + rank_of(s)) & 1 ? light_squares : dark_squares) |= square_bit(s);
  corner_patterns = {squares_of({"a1", "c1", "b2"}), squares_of({"f1", "h1", "g2"}), squares_of({"a8", "c8", "b7"}),
                     squares_of({"f8", "h8", "g7"})};
  centre_patterns = {squares_of({"d4", "f4"}), squares_of({"e2", "e3"}), squares_of({"d5", "f5"}),
                     squares_of({"e6", "e7"})};
}

void build_king_race_masks() {
  for (int s = 0; s < 64; s++) {
    pawn_square_black_to_move[s] = pawn_square_white_to_move[s] = 0;
    white_pawn_square_white_to_move[s] = white_pawn_square_black_to_move[s] = 0;
    int r = rank_of(s);
    if (r < 1 || r > 6) continue;
    // A pawn on its starting rank saves a move by its double step, so it needs 5 moves, as many as
    // from one rank further on.
    int white_moves = r == 1 ? 5 : 7 - r, black_moves = r == 6 ? 5 : r;
    int white_promotion = square_at(file_of(s), 7), black_promotion = square_at(file_of(s), 0);
    for (int t = 0; t < 64; t++) {
      int to_white = chebyshev(t, white_promotion), to_black = chebyshev(t, black_promotion);
      // A king catches the pawn if it reaches the promotion square in as many moves as the pawn
      // needs, or one more when the king's side moves first. For a white pawn on a4 that is
      // distance 4 from a8 with White to move and 5 with Black to move. Other pieces in the way
      // are not considered.
      if (to_black <= black_moves) pawn_square_black_to_move[s] |= square_bit(t);
      if (to_black <= black_moves + 1) pawn_square_white_to_move[s] |= square_bit(t);
      if (to_white <= white_moves) white_pawn_square_white_to_move[s] |= square_bit(t);
      if (to_white <= white_moves + 1) white_pawn_square_black_to_move[s] |= square_bit(t);
    }
  }
}
