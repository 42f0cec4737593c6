// Entry numbers and counts of the table files: every number here is where a
// table file stores the position, so each one is checked exactly.
#include <gtest/gtest.h>

#include "tablebase_helpers.h"
#include "tablebases/index_tables.h"
#include "tablebases/registry.h"

namespace {

// Preparing on each call lets any test run alone or in any order. The reference points into the
// global descriptor array, so it outlives the call.
const IndexPlan& plan_of(const std::string& table, int side) {
  prepare_tablebase_descriptors();
  return tablebase_descriptors[table_id(table)].index_plan[side];
}

// The men are given by the table's name, not by who moves: first belongs to the first-named side
// even when side is 1. A null ep means no en-passant target.
uint64_t entry(const std::string& table, int side, const std::string& first, const std::string& second,
               const char* ep = nullptr, int invert = 0) {
  return compute_entry_number(plan_of(table, side), make_men(first), make_men(second),
                              ep ? square_of(ep) : NO_EP_SQUARE, invert);
}

// Squares count from a1 = 0 along the ranks, so d4 is 8 * 3 + 3 = 27. The first index is the king
// of the side to move. Without pawns it is folded into the triangle a1-d1-d4, with pawns only onto
// files a to d, because a pawn's direction rules out the other symmetries.
TEST(TablebaseIndex, KingPairTables) {
  const int a1 = 0, b1 = 1, c1 = 2, d1 = 3, e1 = 4, b2 = 9, a3 = 16, d4 = 27, d8 = 59, h8 = 63;
  EXPECT_EQ(pawnless_king_pairs[a1][c1], 0);
  EXPECT_EQ(pawnless_king_pairs[a1][d1], 1);
  EXPECT_EQ(pawnless_king_pairs[a1][e1], 2);
  EXPECT_EQ(pawnless_king_pairs[d4][h8], 461);
  // The next two pairs are invalid because the kings touch, the third because e1 lies outside the
  // triangle.
  EXPECT_EQ(pawnless_king_pairs[a1][b1], KING_PAIR_INVALID);
  EXPECT_EQ(pawnless_king_pairs[b2][a3], KING_PAIR_INVALID);
  EXPECT_EQ(pawnless_king_pairs[e1][c1], KING_PAIR_INVALID);
  EXPECT_EQ(pawn_king_pairs[a1][c1], 0);
  EXPECT_EQ(pawn_king_pairs[a1][e1], 2);
  EXPECT_EQ(pawn_king_pairs[d8][h8], 1805);
  int pairs_by_square[64] = {};
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++) {
      if (pawnless_king_pairs[i][j] != KING_PAIR_INVALID) pairs_by_square[i]++;
      if (file_of(i) >= 4) {
        EXPECT_EQ(pawn_king_pairs[i][j], KING_PAIR_INVALID);
      }
    }
  // With the first king on b1, the second has 64 squares less b1 and its 5 neighbours, 58. With
  // the first king on the diagonal, the second is folded too, onto the 36 squares on or below it:
  // for a1 these lose a1, b1 and b2, leaving 33.
  const int expected[][2] = {{0, 33},  {1, 58},  {2, 58}, {3, 58},  {10, 55},
                             {11, 55}, {19, 55}, {9, 30}, {18, 30}, {27, 30}};
  int total = 0;
  for (auto [square, count] : expected) {
    EXPECT_EQ(pairs_by_square[square], count) << square;
    total += count;
  }
  // 33 + 3 * 58 + 3 * 55 + 3 * 30 = 462, one for each number from 0 to the 461 checked above.
  EXPECT_EQ(total, 462);
}

TEST(TablebaseIndex, SquareRanksAndCounts) {
  build_index_tables();
  const int a1 = 0, e4 = 28, h8 = 63;
  // Columns are the king on a1, e4 and h8; the king's own square and those from which the man
  // would check it at close range are left out. The last row, the queen's, has 64 - 9 = 55 squares
  // for e4 and 64 - 4 = 60 in a corner. {48, 45, 47} is 48 pawn squares less e4, d3 and f3, or
  // less g7 for h8.
  const int counts[6][3] = {{48, 47, 48}, {48, 45, 47}, {61, 55, 61}, {62, 59, 62}, {61, 59, 61}, {60, 55, 60}};
  for (int t = 0; t < INDEX_MAN_TYPES; t++) {
    EXPECT_EQ(square_counts[t][a1], counts[t][0]) << t;
    EXPECT_EQ(square_counts[t][e4], counts[t][1]) << t;
    EXPECT_EQ(square_counts[t][h8], counts[t][2]) << t;
  }
  const SquareRankTable& queen = square_ranks[MAN_QUEEN];
  EXPECT_EQ(queen[h8][square_of("g8")], SQUARE_NOT_ALLOWED);
  EXPECT_EQ(queen[h8][square_of("g7")], SQUARE_NOT_ALLOWED);
  EXPECT_EQ(queen[h8][square_of("h7")], SQUARE_NOT_ALLOWED);
  EXPECT_EQ(queen[h8][square_of("a1")], 0);
  // Ranks skip the squares not allowed: a8 is square 56, and g7 and h7 below it drop out, which
  // leaves 54. f8 gets 59, the last of the 60.
  EXPECT_EQ(queen[h8][square_of("a8")], 54);
  EXPECT_EQ(queen[h8][square_of("e8")], 58);
  EXPECT_EQ(queen[h8][square_of("f8")], 59);
  const SquareRankTable& pawn = square_ranks[MAN_PAWN_MOVER];
  EXPECT_EQ(pawn[e4][square_of("d3")], SQUARE_NOT_ALLOWED);
  EXPECT_EQ(pawn[e4][square_of("f3")], SQUARE_NOT_ALLOWED);
  // No pawn stands on the first or last rank, whatever the king's square.
  for (int file = 0; file < 8; file++) {
    EXPECT_EQ(pawn[e4][file], SQUARE_NOT_ALLOWED);
    EXPECT_EQ(pawn[e4][56 + file], SQUARE_NOT_ALLOWED);
  }
}

uint32_t total_of(bool pawns, std::initializer_list<int> types) {
  return find_group_offsets(pawns, int(types.size()), types.begin()).total;
}

TEST(TablebaseIndex, OffsetTotals) {
  build_index_tables();
  EXPECT_EQ(total_of(false, {MAN_KNIGHT}), 26282u);
  EXPECT_EQ(total_of(false, {MAN_BISHOP}), 27243u);
  EXPECT_EQ(total_of(false, {MAN_ROOK}), 27036u);
  EXPECT_EQ(total_of(false, {MAN_QUEEN}), 25635u);
  const uint32_t pawn_singles[6] = {84012, 81664, 102748, 106500, 105684, 100212};
  for (int t = 0; t < 6; t++) EXPECT_EQ(total_of(true, {t}), pawn_singles[t]) << t;
  // Like men count as an unordered pair. One bishop has 27243 / 462, about 59 squares for each
  // king pair, and 59 * 58 / 2 * 462 comes close to this total; ordered pairs would give about
  // twice as much.
  EXPECT_EQ(total_of(false, {MAN_BISHOP, MAN_BISHOP}), 789885u);
  EXPECT_EQ(total_of(false, {MAN_ROOK, MAN_KNIGHT}), 1538479u);
  EXPECT_EQ(total_of(false, {MAN_QUEEN, MAN_ROOK, MAN_BISHOP}), 88558020u);
  EXPECT_EQ(total_of(true, {MAN_PAWN_MOVER, MAN_PAWN_MOVER}), 1806671u);
  EXPECT_EQ(total_of(true, {MAN_PAWN_OTHER, MAN_PAWN_OTHER}), 1912372u);
  EXPECT_EQ(total_of(true, {MAN_ROOK, MAN_BISHOP, MAN_KNIGHT}), 354930000u);
  const int queen[1] = {MAN_QUEEN};
  const std::vector<int32_t>& offsets = find_group_offsets(false, 1, queen).offsets;
  ASSERT_EQ(offsets.size(), 462u);
  // An offset is the sum of the counts before it. With kings on a1 and c1 the queen loses c1, its
  // 5 neighbours and a1, so 64 - 7 = 57 squares, and the next pair starts at 57.
  EXPECT_EQ(std::vector<int32_t>(offsets.begin(), offsets.begin() + 5), (std::vector<int32_t>{0, 57, 114, 171, 228}));
  // 58 arrays of 1806 king pairs and 34 of 462, the groups tables hold.
  int built[2] = {0, 0};
  for (int pawns = 0; pawns < 2; pawns++)
    for (int men = 1; men <= 3; men++)
      for (int key = 0; key < 216; key++) {
        // The key is three digits in base 6, so 96 reads as types 2, 4, 0. For groups of fewer
        // than three men the unused digits must be 0, or one group would be counted several times.
        int types[3] = {key / 36, key / 6 % 6, key % 6};
        if (!find_group_offsets(pawns, men, types).offsets.empty() && (men > 1 || key % 36 == 0) &&
            (men > 2 || key % 6 == 0))
          built[pawns]++;
      }
  EXPECT_EQ(built[1], 58);
  EXPECT_EQ(built[0], 34);
  // A second build changes nothing.
  build_index_tables();
  EXPECT_EQ(total_of(false, {MAN_QUEEN}), 25635u);
}

struct EntryCase {
  const char* table;
  // 0 when the first-named side is to move, 1 when the second is.
  int side;
  const char* first;
  const char* second;
  const char* ep;
  int invert;
  // Needs 64 bits: one kqrkbn case below is 5309867614, past 2^32.
  uint64_t expected;
};

TEST(TablebaseIndex, ExactEntryNumbers) {
  // The first case traced: the king pair a1, c1 has offset 0. Of the 17 squares below b3, the
  // squares b1, c1, d1, b2, c2 and d2 are not allowed and a1 holds the queen's own king, so the
  // entry is 17 - 7 = 10. Pairs of cases that list like men in another order must give one number.
  const EntryCase cases[] = {
      // without pawns
      {"kqk", 0, "Ka1 Qb3", "Kc1", nullptr, 0, 10},
      {"kqk", 0, "Ka2 Qb4", "Kc2", nullptr, 0, 2449},
      {"kqk", 1, "Ke6 Qb2", "Kg3", nullptr, 0, 15981},
      {"kqk", 0, "Kd4 Qa8", "Kh8", nullptr, 0, 25629},
      {"knk", 0, "Kb1 Na1", "Kc3", nullptr, 0, 2560},
      {"knk", 0, "Kb1 Nh1", "Kc3", nullptr, 0, 2565},
      {"knk", 0, "Ka1 Nh1", "Kc3", nullptr, 0, 697},
      {"kqkr", 0, "Kg7 Qc5", "Kb2 Rh1", nullptr, 0, 792016},
      {"kqkr", 1, "Kg7 Qc5", "Kb2 Rh1", nullptr, 0, 835122},
      {"kbbk", 0, "Kc1 Ba5 Bd7", "Ke4", nullptr, 0, 193726},
      {"kbbk", 0, "Kc1 Bd7 Ba5", "Ke4", nullptr, 0, 193726},
      {"krnk", 0, "Kc1 Ra5 Nd7", "Ke4", nullptr, 0, 376105},
      {"krnk", 1, "Kc1 Ra5 Nd7", "Ke4", nullptr, 0, 1655040},
      {"kqrkbn", 0, "Ke1 Qd1 Rh1", "Ke8 Bc8 Ng8", nullptr, 0, 2314834197ull},
      {"kqrkbn", 1, "Ke1 Qd1 Rh1", "Ke8 Bc8 Ng8", nullptr, 0, 2386873137ull},
      {"kqrkbn", 0, "Kd4 Qa7 Rb6", "Kh8 Bf5 Nc2", nullptr, 0, 5309867614ull},
      {"kqqbk", 1, "Kb3 Qa1 Qh8 Bf1", "Ke5", nullptr, 0, 51961016},
      {"kqqbk", 1, "Kb3 Qh8 Qa1 Bf1", "Ke5", nullptr, 0, 51961016},
      {"kqbbk", 1, "Kb3 Qa1 Bh7 Bc4", "Ke5", nullptr, 0, 51963488},
      {"kbkb", 1, "Kc1 Ba5", "Ke4 Bd7", nullptr, 0, 1574996},
      {"kbkb", 0, "Ke4 Bd7", "Kc1 Ba5", nullptr, 0, 1574996},
      // with pawns
      {"kpk", 0, "Ke1 Pe2", "Ke8", nullptr, 0, 10487},
      {"kpk", 1, "Ke1 Pe2", "Ke8", nullptr, 0, 10854},
      {"kpk", 0, "Kc3 Pb4", "Ka8", nullptr, 0, 27916},
      {"kqpkr", 0, "Kg1 Qd1 Pa2", "Ke8 Rh8", nullptr, 0, 17170133},
      {"kqpkr", 1, "Kg1 Qd1 Pa2", "Ke8 Rh8", nullptr, 0, 294920791},
      {"kppkp", 0, "Kg1 Pd5 Pa2", "Ka8 Pe5", nullptr, 0, 5540588},
      {"kppkp", 0, "Kg1 Pd5 Pa2", "Ka8 Pe5", "e6", 0, 83179039},
      {"kppkp", 0, "Kg1 Pa2 Pd5", "Ka8 Pe5", "e6", 0, 83179039},
      // the same with colours reversed: Black's men come first
      {"kppkp", 0, "Kg8 Pd4 Pa7", "Ka1 Pe4", "e3", 1, 83179039},
      {"kpppkp", 1, "Ka1 Pc2 Pe4 Ph3", "Kh8 Pd4", "e3", 0, 1345112155},
      {"kpppkp", 0, "Ka1 Pc2 Pd5 Ph3", "Kh8 Pe5", "e6", 0, 1173632160},
      {"kbnpkp", 1, "Ka1 Bc1 Ng1 Pe4", "Kh8 Pd4", "e3", 0, 13660342763ull},
  };
  for (const EntryCase& c : cases)
    EXPECT_EQ(entry(c.table, c.side, c.first, c.second, c.ep, c.invert), c.expected)
        << c.table << (c.side ? " btm " : " wtm ") << c.first << " / " << c.second;
}

TEST(TablebaseIndex, EntryCounts) {
  prepare_tablebase_descriptors();
  struct Count {
    const char* table;
    uint64_t stored[2];
  };
  // A 0 marks a side that is not compared. For kqkr the white count is the queen's 25635
  // placements times 61 squares for the rook, 1563735.
  const Count counts[] = {
      {"kpk", {81664, 84012}},
      {"kqk", {25629, 28644}},
      {"kqkr", {1563735, 1649196}},
      {"kbbkb", {0, 49854690}},
      {"kppkp", {84219361, 89391280}},
      {"kqbnkq", {5083836303ull, 5535621900ull}},
      {"kbnpkb", {16186823401ull, 18096480000ull}},
      {"kbnknn", {2744597400ull, 2602976160ull}},
      {"kbnkbn", {5489194800ull, 0}},
      {"krbnkb", {0, 5882853420ull}},
      {"kpkp", {3863492, 0}},
  };
  for (const Count& c : counts)
    for (int side = 0; side < 2; side++)
      if (c.stored[side]) {
        EXPECT_EQ(tablebase_descriptors[table_id(c.table)].entry_count[side], c.stored[side]) << c.table << side;
      }
  const IndexPlan& kpkp = plan_of("kpkp", 0);
  // Normal positions are 81664 pawn and king placements times 47 squares for the other pawn. The
  // remaining 3863492 - 3838208 = 25284 entries hold en-passant positions: 1806 king pairs times
  // 14 pairs of neighbouring pawns.
  EXPECT_EQ(kpkp.normal_range, 3838208u);
  EXPECT_EQ(plan_of("krk", 0).full_count, 27036u);
  EXPECT_EQ(plan_of("kqqqk", 0).full_count, 12489057u);
  int above_2_32 = 0;
  uint64_t largest = 0;
  for (int id = 1; id < TB_TABLE_COUNT; id++)
    for (int side = 0; side < 2; side++) {
      const TableDescriptor& table = tablebase_descriptors[id];
      if (!(table.men[0][0] || table.men[1][0]) && table.entry_count[side] > (uint64_t(1) << 32)) above_2_32++;
      // Tables with pawns enter as 0, so the maximum covers pawnless ones alone.
      largest = std::max(largest, table.men[0][0] || table.men[1][0] ? 0 : table.entry_count[side]);
    }
  EXPECT_EQ(above_2_32, 74);
  EXPECT_EQ(largest, 5882853420ull);
}

// Positions no game reaches answer no information instead of a number.
TEST(TablebaseIndex, UnreachablePositionsAnswerNone) {
  EXPECT_EQ(entry("kqk", 0, "Ka1 Qb3", "Kb2"), TB_INDEX_NONE);             // kings touch
  EXPECT_EQ(entry("kqkr", 0, "Ka1 Qc5", "Kh8 Rc5"), TB_INDEX_NONE);        // two men on one square
  EXPECT_EQ(entry("kpk", 0, "Ke1 Pe8", "Ka8"), TB_INDEX_NONE);             // a pawn on the last rank
  EXPECT_EQ(entry("kpkp", 0, "Ke1 Pe4", "Ka8 Pd5", "h6"), TB_INDEX_NONE);  // stale en-passant target
  PieceSquareList off_board = make_men("Ka1 Qb3");
  // Slot 12 is the first queen's, with three slots to a kind and queens as kind 4. 99 lies outside
  // squares 0 to 63 and must be answered before it indexes a table.
  off_board[12] = 99;
  EXPECT_EQ(compute_entry_number(plan_of("kqk", 0), off_board, make_men("Kc1"), NO_EP_SQUARE, 0), TB_INDEX_NONE);
}

}  // namespace
