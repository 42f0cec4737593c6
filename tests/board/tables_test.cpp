#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/tables.h"
#include "test_support.h"

namespace {

// File and rank both count from 0, so bit(2, 2) is c3, square 18, which is bit 63 - 18 = 45 of the
// word.
u64 bit(int file, int rank) { return square_bit(rank * 8 + file); }
// Takes a lower-case name such as "c3"; the characters are not checked.
u64 sq(const char* name) { return bit(name[0] - 'a', name[1] - '1'); }

// The reach of a slider from s along one direction pair, walking square by square.
u64 walk_rays(int s, u64 occupied, std::initializer_list<std::pair<int, int>> steps) {
  u64 reach = 0;
  for (auto [df, dr] : steps) {
    // Starts one step away, so s itself is left out. File and rank move separately, which ends a
    // ray at the board's edge instead of wrapping from the h file to the a file.
    for (int f = file_of(s) + df, r = rank_of(s) + dr; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) {
      // The square is added before the test for a man, so the first blocker belongs to the reach
      // and the squares behind it don't. From a1 with a man on c1, the rank gives b1 and c1.
      reach |= bit(f, r);
      if (occupied & bit(f, r)) break;
    }
  }
  return reach;
}

// A position whose only men are the squares of `occupied`, in all four layouts.
BoardState position_with(u64 occupied) {
  // The braces zero the record, so all four layouts start empty and receive bits just from the
  // loop.
  BoardState p{};
  for (int s = 0; s < 64; s++) {
    if (!(occupied & square_bit(s))) continue;
    // All men are entered as White's, since the line bytes ask whether a square is occupied and
    // not by whom.
    p.white_occupied |= square_mask[s];
    p.occupied_rotated_left90 |= square_mask_rl90[s];
    p.occupied_rotated_left45 |= square_mask_rl45[s];
    p.occupied_rotated_right45 |= square_mask_rr45[s];
  }
  return p;
}

// Every subset of a line's squares, with other men scattered off the line so
// that the line bytes must ignore their neighbours' bits.
std::vector<u64> occupancies_of_line(const std::vector<int>& line, u64 noise) {
  std::vector<u64> sets;
  u64 line_set = 0;
  for (int s : line) line_set |= square_bit(s);
  // Each bit of subset stands for one square of the line. Eight squares give 256 sets, and a
  // corner's one-square diagonal gives 2. The slider's own square is in the line, so it is tried
  // both empty and filled.
  for (unsigned subset = 0; subset < (1u << line.size()); subset++) {
    // The noise is removed from the line first; otherwise its bits would fill squares that the
    // subset means to leave empty.
    u64 set = noise & ~line_set;
    for (size_t k = 0; k < line.size(); k++)
      if (subset >> k & 1) set |= square_bit(line[k]);
    sets.push_back(set);
  }
  return sets;
}

std::vector<int> line_through(int s, int df, int dr) {
  std::vector<int> line;
  // Steps back to the line's first square, then collects forward. For e4 (28) with steps 1, 1 it
  // backs up to b1 and returns 1, 10, 19, 28, 37, 46, 55.
  int f = file_of(s), r = rank_of(s);
  while (f - df >= 0 && f - df < 8 && r - dr >= 0 && r - dr < 8) f -= df, r -= dr;
  for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) line.push_back(r * 8 + f);
  return line;
}

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { prepare_engine_for_tests(); }
};

TEST_F(TablesTest, SliderTablesAgreeWithRayWalksForEveryOccupancy) {
  // No other men, a mixture, and every square off the line filled. The last would expose a line
  // byte that picks up a neighbouring line's bit.
  const u64 noises[] = {0, 0x5aa5f00f0ff0a55aULL, ~u64(0)};
  for (int s = 0; s < 64; s++) {
    struct {
      const char* name;
      int df, dr;
    } lines[] = {{"rank", 1, 0}, {"file", 0, 1}, {"a1-h8", 1, 1}, {"h1-a8", -1, 1}};
    for (auto& line : lines) {
      for (u64 noise : noises) {
        for (u64 occupied : occupancies_of_line(line_through(s, line.df, line.dr), noise)) {
          BoardState p = position_with(occupied);
          // The walk goes both ways from s, as one table entry covers both directions of its line.
          u64 expected = walk_rays(s, occupied, {{line.df, line.dr}, {-line.df, -line.dr}});
          u64 actual;
          if (line.dr == 0) actual = rank_attacks[s][rank_byte(p, s)];
          else if (line.df == 0) actual = file_attacks[s][file_byte(p, s)];
          else if (line.df == line.dr) actual = diag_attacks_rr45[s][diag_byte_rr45(p, s)];
          else actual = diag_attacks_rl45[s][diag_byte_rl45(p, s)];
          // A fatal assertion, because one wrong table would otherwise report a failure for
          // thousands of occupancies.
          ASSERT_EQ(actual, expected) << line.name << " from square " << s << " occupancy " << std::hex << occupied;
        }
      }
    }
  }
}

TEST_F(TablesTest, DiagonalMobilityCountsTheAttackSet) {
  for (int s = 0; s < 64; s++)
    for (int b = 0; b < 256; b++) {
      ASSERT_EQ(diag_mobility_rl45[s][b], __builtin_popcountll(diag_attacks_rl45[s][b]));
      ASSERT_EQ(diag_mobility_rr45[s][b], __builtin_popcountll(diag_attacks_rr45[s][b]));
    }
}

TEST_F(TablesTest, BitScansAtTheirEdges) {
  // An empty set gives 64, one past the last square, so callers can tell it from a1.
  EXPECT_EQ(lowest_square_in_set(0), 64);
  EXPECT_EQ(lowest_square_in_set(sq("a1")), 0);
  EXPECT_EQ(lowest_square_in_set(sq("h8")), 63);
  EXPECT_EQ(highest_square_in_set(sq("a1") | sq("h8")), 63);
  EXPECT_EQ(highest_square_in_set(sq("a1")), 0);
  EXPECT_EQ(count_bits(0), 0);
  EXPECT_EQ(count_bits(~u64(0)), 64);
  // The 16-bit tables count from the top bit: 0x8000 is 0, 1 is 15, and 0x0010, bit 4, is 15 - 4 =
  // 11. Zero gives 16.
  EXPECT_EQ(first_bit_16[1], 15);
  EXPECT_EQ(first_bit_16[0x8000], 0);
  EXPECT_EQ(last_bit_16[0x8000], 0);
  EXPECT_EQ(last_bit_16[0x0010], 11);
  EXPECT_EQ(first_bit_16[0], 16);
  EXPECT_EQ(last_bit_16[0], 16);
  // The scans agree with the 16-bit tables for every single square.
  for (int s = 0; s < 64; s++) {
    u64 set = square_bit(s);
    // Takes out the 16-bit quarter that holds the square. For s = 20 the quarter is 1, the shift
    // is 32 and the value is 0x0800; the tables give 4, and 4 + 16 = 20.
    int quarter = s / 16;
    int value = int(set >> (48 - 16 * quarter) & 0xffff);
    EXPECT_EQ(first_bit_16[value] + 16 * quarter, s);
    EXPECT_EQ(last_bit_16[value] + 16 * quarter, s);
  }
}

TEST_F(TablesTest, FileMaskTables) {
  struct {
    // In these masks 0x80 is the a file and 0x01 the h file. pair is the right-hand file of the
    // rightmost adjacent pair, with 0 for none, as a can't be a right-hand file. gap is the
    // longest run of empty files between two filled ones: {a, h} leaves b to g, so 6.
    int mask, count, left, right, pair, gap;
  } cases[] = {
      {0x00, 0, 8, 8, 0, 0},  // empty
      {0xC0, 2, 0, 1, 1, 0},  // a, b
      {0x81, 2, 0, 7, 0, 6},  // a, h
      {0x01, 1, 7, 7, 0, 0},  // h
      {0x1B, 4, 3, 7, 7, 1},  // d, e, g, h
      {0xFF, 8, 0, 7, 7, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(file_count[c.mask], c.count) << c.mask;
    EXPECT_EQ(leftmost_file[c.mask], c.left) << c.mask;
    EXPECT_EQ(rightmost_file[c.mask], c.right) << c.mask;
    EXPECT_EQ(adjacent_pair_file[c.mask], c.pair) << c.mask;
    EXPECT_EQ(widest_file_gap[c.mask], c.gap) << c.mask;
  }
  EXPECT_EQ(outside_passer_table[0x80][0], 1);  // {a} against nothing
  EXPECT_EQ(outside_passer_table[0x01][0], 0);  // {h}: 7 is not beyond 8 + 1
  // The two wings count separately: {a, h} against {d, e} scores 2, while {a} against its direct
  // neighbour {b} scores 0.
  EXPECT_EQ(outside_passer_table[0x81][0x18], 2);
  EXPECT_EQ(outside_passer_table[0x80][0x40], 0);
  EXPECT_EQ(outside_candidate_table[0x80][0x20], 1);
}

TEST_F(TablesTest, LineAndRotationEdgeCases) {
  EXPECT_EQ(obstructed[0][63], sq("b2") | sq("c3") | sq("d4") | sq("e5") | sq("f6") | sq("g7"));
  EXPECT_EQ(obstructed[0][17], ~u64(0));  // a1, b3 share no line
  EXPECT_EQ(obstructed[28][36], 0u);      // e4, e5
  EXPECT_EQ(obstructed[5][5], ~u64(0));
  EXPECT_EQ(square_direction[28][1], -9);  // e4 toward b1
  EXPECT_EQ(square_direction[28][60], 8);
  EXPECT_EQ(square_direction[28][45], 0);   // e4, f6
  EXPECT_EQ(square_direction[28][35], 7);   // e4 toward d5
  EXPECT_EQ(square_direction[28][21], -7);  // e4 toward f3
  // Shift tables: the first and last rows.
  const int rl45_rank1[8] = {63, 61, 58, 54, 49, 43, 36, 28};
  const int rr45_rank8[8] = {0, 1, 3, 6, 10, 15, 21, 28};
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(diag_shift_rl45[f], rl45_rank1[f]);
    EXPECT_EQ(diag_shift_rr45[56 + f], rr45_rank8[f]);
  }
  // Layout indexes the orders list: a1 = 0, a2 = 1, b1 = 2 (left 45); h1 = 0, g1 = 1, h2 = 2 (right 45).
  EXPECT_EQ(square_mask_rl45[0], u64(1) << 63);
  EXPECT_EQ(square_mask_rl45[8], u64(1) << 62);
  EXPECT_EQ(square_mask_rl45[1], u64(1) << 61);
  EXPECT_EQ(square_mask_rr45[7], u64(1) << 63);
  EXPECT_EQ(square_mask_rr45[6], u64(1) << 62);
  EXPECT_EQ(square_mask_rr45[15], u64(1) << 61);
  EXPECT_EQ(square_mask_rl90[0], u64(1) << 56);  // a1 is index 7
  EXPECT_EQ(leading_ones_mask(1), sq("a1"));
  EXPECT_EQ(leading_ones_mask(8), rank_mask[0]);
  EXPECT_EQ(leading_ones_mask(111), 0x1ffffULL);
  EXPECT_EQ(hash_clear_mask, 0xE7FFFFFFFFFE0000ULL);
  EXPECT_EQ(book_key_mask, 0xFFFF000000000000ULL);
}

TEST_F(TablesTest, MaskEdgeCases) {
  // An edge square maps to the one two steps inward, so b1 gives b3. A corner has four entries and
  // an inner square such as d4 has none.
  EXPECT_EQ(edge_guard_squares[1], sq("b3"));
  EXPECT_EQ(edge_guard_squares[8], sq("c2"));
  EXPECT_EQ(edge_guard_squares[39], sq("f5"));
  EXPECT_EQ(edge_guard_squares[60], sq("e6"));
  EXPECT_EQ(edge_guard_squares[0], sq("a3") | sq("c1") | sq("b3") | sq("c2"));
  EXPECT_EQ(edge_guard_squares[63], sq("h6") | sq("f8") | sq("g6") | sq("f7"));
  EXPECT_EQ(edge_guard_squares[27], 0u);
  EXPECT_EQ(edge_neighbour_squares[0], sq("a2") | sq("b1"));
  EXPECT_EQ(edge_neighbour_squares[4], sq("d1") | sq("f1"));
  EXPECT_EQ(edge_neighbour_squares[63], sq("g8") | sq("h7"));
  EXPECT_EQ(pawn_neighbours_behind[9], sq("a2") | sq("c2"));  // b2: rank 1 squares dropped
  // b1 lies next to a1 but is left out, as no pawn can stand on the first rank.
  EXPECT_EQ(pawn_neighbours[0], 0u);
  EXPECT_EQ(ep_neighbours[28], sq("d4") | sq("f4"));
  EXPECT_EQ(ep_neighbours[32], sq("b5"));
  EXPECT_EQ(pawn_attackers_white[28], sq("d3") | sq("f3"));
  EXPECT_EQ(pawn_attackers_black[24], sq("b5"));
  // A black pawn on d4 needs three moves to promote, so the square spans three files to each side
  // of d, which is a to g, and ranks 1 to 4.
  u64 a_to_g_1_to_4 = 0;
  for (int r = 0; r < 4; r++)
    for (int f = 0; f < 7; f++) a_to_g_1_to_4 |= bit(f, r);
  EXPECT_EQ(pawn_square_black_to_move[27], a_to_g_1_to_4);  // black pawn d4
  // From a7 the double step saves a move: five moves, not six, so the square reaches from a to f
  // and up to rank 6.
  u64 a_to_f_1_to_6 = 0;
  for (int r = 0; r < 6; r++)
    for (int f = 0; f < 6; f++) a_to_f_1_to_6 |= bit(f, r);
  EXPECT_EQ(pawn_square_black_to_move[48], a_to_f_1_to_6);  // black pawn a7 counts 5 moves
  EXPECT_EQ(three_files_above[63], 0u);
  EXPECT_EQ(count_bits(light_squares), 32);
  EXPECT_TRUE(dark_squares & sq("a1"));
}

// Keys recorded from the fixed draw order of the start-up generator. Book files
// and the learned-position file are keyed by them, so a changed seed, draw
// order or table layout would orphan every stored file: any change shows here.
TEST_F(TablesTest, HashKeysKeepTheirRecordedValues) {
  struct Case {
    const char* name;
    uint64_t key, recorded;
  } cases[] = {
      {"white pawn a1 (the first draw)", piece_keys[WHITE][PIECE_PAWN][0], 0x4890d6a4039b11bfull},
      {"white pawn b1", piece_keys[WHITE][PIECE_PAWN][1], 0x3c3cf99dabf131aaull},
      {"white bishop c2", piece_keys[WHITE][PIECE_BISHOP][10], 0xb0ff0dfa8ef47265ull},
      {"white knight d4", piece_keys[WHITE][PIECE_KNIGHT][27], 0x189f977852a4f512ull},
      {"white king e1", piece_keys[WHITE][PIECE_KING][4], 0x9f0beb1cae1f9bbfull},
      {"black rook h1", piece_keys[BLACK][PIECE_ROOK][7], 0x35b8f864e4685bdbull},
      {"black queen b5", piece_keys[BLACK][PIECE_QUEEN][33], 0x1db9308f0d27dbdfull},
      {"black king h8", piece_keys[BLACK][PIECE_KING][63], 0x9475361b15b45cd5ull},
      // Stored white king side, white queen side, black king side, black queen side.
      {"castling 0", castle_keys[0], 0x557723689550b69bull},
      {"castling 1", castle_keys[1], 0xa92c541efa336c6cull},
      {"castling 2", castle_keys[2], 0xc7bedab779d5361bull},
      {"castling 3", castle_keys[3], 0x3bb70e80435e60b7ull},
      {"no en-passant target", ep_keys[0], 0},
      {"en passant 1", ep_keys[1], 0xf2c1412f44c13c98ull},
      {"en passant 20", ep_keys[20], 0x4fed35a65cf70bb4ull},
      {"en passant 64", ep_keys[64], 0x0405077efb9de9e5ull},
      {"Black to move", side_keys[BLACK], 0xf09e5efd02768135ull},
      {"White to move", side_keys[WHITE], 0x8fdc91ee2d536ce9ull},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, c.recorded) << c.name;

  // The start position holds every right and no target: its keys are the men's alone.
  const BoardState& start = prepare_engine_for_tests()->position;
  EXPECT_EQ(start.hash_key, 0xa2d19e4cee45ca9eull);
  EXPECT_EQ(start.pawn_hash_key, 0x4c554e226a2efc24ull);
  uint64_t pawns = 0;
  for (int f = 0; f < 8; f++) pawns ^= piece_keys[WHITE][PIECE_PAWN][8 + f] ^ piece_keys[BLACK][PIECE_PAWN][48 + f];
  EXPECT_EQ(start.pawn_hash_key, pawns);
}

TEST_F(TablesTest, StartPositionRecord) {
  const BoardState& p = prepare_engine_for_tests()->position;
  EXPECT_EQ(count_bits(p.white_occupied | p.black_occupied), 32);
  // Counts the pieces without pawns or king: four minors at 3, two rooks at 5 and a queen at 9
  // make 31. In white_majors the queen counts twice, so 2 + 2 = 4.
  EXPECT_EQ(p.white_pieces, 31);
  EXPECT_EQ(p.black_pieces, 31);
  EXPECT_EQ(p.white_minors, 4);
  EXPECT_EQ(p.white_majors, 4);
  EXPECT_EQ(p.black_pawns, 8);
  EXPECT_EQ(p.material_evaluation, 0);
  EXPECT_EQ(p.TotalPieces, 32);
  EXPECT_EQ(p.white_king, 4);
  EXPECT_EQ(p.black_king, 60);
  EXPECT_EQ(file_byte(p, 4), 0b11000011);  // e1, e2, e7, e8
  EXPECT_EQ(rank_byte(p, 0), 255);
  EXPECT_EQ(diag_shift_rl45[0], 63);
}

}  // namespace
