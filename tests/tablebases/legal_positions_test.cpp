// The entry numbers against the chess itself: every legal position of a table
// side numbers below the stored count, and the greatest is the count minus one;
// a position and its images under the board's symmetries share one number.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "tablebase_helpers.h"
#include "tablebases/index_tables.h"
#include "tablebases/registry.h"

namespace {

constexpr int KIND_PAWN = 0, KIND_KNIGHT = 1, KIND_BISHOP = 2, KIND_ROOK = 3, KIND_QUEEN = 4;

uint64_t bit(int square) { return uint64_t(1) << square; }

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Whether a man of `kind` on `from` attacks `target`; pawns of the first-named
// side (White) advance upward.
bool attacks(int kind, bool white, int from, int target, uint64_t occupied) {
  int df = file_of(target) - file_of(from), dr = rank_of(target) - rank_of(from);
  switch (kind) {
    case KIND_PAWN: return (df == 1 || df == -1) && dr == (white ? 1 : -1);
    case KIND_KNIGHT: return (df * df + dr * dr) == 5;
    default: {
      bool straight = df == 0 || dr == 0, diagonal = df == dr || df == -dr;
      if (df == 0 && dr == 0) return false;
      if (kind == KIND_BISHOP && !diagonal) return false;
      if (kind == KIND_ROOK && !straight) return false;
      if (!straight && !diagonal) return false;
      int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
      for (int f = file_of(from) + sf, r = rank_of(from) + sr; f != file_of(target) || r != rank_of(target);
           f += sf, r += sr)
        if (occupied & bit(8 * r + f)) return false;
      return true;
    }
  }
}

struct Man {
  int list;  // 0 first-named side, 1 second
  int kind;
  int slot;
};

struct Enumeration {
  uint64_t greatest = 0;
  uint64_t positions = 0;
  uint64_t at_or_past_count = 0;
  uint64_t unanswered = 0;
};

struct TableSide {
  const TableDescriptor* table;
  int side;
  std::vector<Man> men;  // like men next to each other
};

TableSide table_side(int id, int side) {
  TableSide t{&tablebase_descriptors[id], side, {}};
  for (int list = 0; list < 2; list++)
    for (int kind = 4; kind >= 0; kind--)
      for (int k = 0; k < t.table->men[list][kind]; k++) t.men.push_back(Man{list, kind, 3 * kind + k});
  return t;
}

// Places the men from index `next` on, like men in increasing square order, and
// hands every legal placement to `visit`.
// The side not to move must not be in check.
bool legal(const TableSide& t, const PieceSquareList* lists, uint64_t occupied) {
  int mover = t.side, target = lists[1 - t.side][KING_SLOT];
  for (const Man& m : t.men)
    if (m.list == mover && attacks(m.kind, mover == 0, lists[mover][m.slot], target, occupied)) return false;
  return true;
}

// Places the men of `t` from index `next` on; `whole` holds every man, for the
// legality test. `kept_empty` squares take no man and block nothing.
void place_men(const TableSide& t, const TableSide& whole, uint64_t kept_empty, size_t next, PieceSquareList* lists,
               uint64_t occupied, const std::function<void()>& visit, int lowest = 0) {
  if (next == t.men.size()) {
    if (legal(whole, lists, occupied & ~kept_empty)) visit();
    return;
  }
  const Man& man = t.men[next];
  bool pawn = man.kind == KIND_PAWN;
  for (int s = std::max(lowest, pawn ? 8 : 0); s < (pawn ? 56 : 64); s++) {
    if (occupied & bit(s)) continue;
    lists[man.list][man.slot] = s;
    bool like_next = next + 1 < t.men.size() && t.men[next + 1].list == man.list && t.men[next + 1].kind == man.kind;
    place_men(t, whole, kept_empty, next + 1, lists, occupied | bit(s), visit, like_next ? s + 1 : 0);
  }
}

void record(Enumeration& result, const TableSide& t, uint64_t index) {
  result.positions++;
  if (index == TB_INDEX_NONE) {
    result.unanswered++;
    return;
  }
  result.greatest = std::max(result.greatest, index);
  if (index >= t.table->entry_count[t.side]) result.at_or_past_count++;
}

// The normal positions of the highest king pairs that hold a legal position.
void enumerate_top_king_pairs(const TableSide& t, int pairs_wanted, Enumeration& result) {
  const IndexPlan& plan = t.table->index_plan[t.side];
  const KingPairTable& pairs = plan.pawn_system ? pawn_king_pairs : pawnless_king_pairs;
  std::vector<std::pair<int, int>> by_pair(plan.pawn_system ? PAWN_KING_PAIRS : PAWNLESS_KING_PAIRS);
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++)
      if (pairs[i][j] != KING_PAIR_INVALID) by_pair[pairs[i][j]] = {i, j};
  int done = 0;
  for (int pair = int(by_pair.size()) - 1; pair >= 0 && done < pairs_wanted; pair--) {
    auto [i, j] = by_pair[pair];
    if (plan.flip_block) i ^= 56, j ^= 56;  // block coordinates back to the board
    PieceSquareList lists[2];
    lists[t.side][KING_SLOT] = i;
    lists[1 - t.side][KING_SLOT] = j;
    uint64_t before = result.positions;
    place_men(t, t, 0, 0, lists, bit(i) | bit(j),
              [&] { record(result, t, compute_entry_number(plan, lists[0], lists[1], NO_EP_SQUARE, 0)); });
    if (result.positions > before) done++;
  }
}

// Every position with an en-passant capture: the second-named side just moved a
// pawn two squares past a pawn of the side to move, or the other way round.
void enumerate_en_passant(const TableSide& t, Enumeration& result) {
  const IndexPlan& plan = t.table->index_plan[t.side];
  if (!plan.en_passant) return;
  int mover = t.side, other = 1 - t.side;
  bool up = mover == 0;  // the first-named side is White
  // The capturing pawn and the captured one take pawn slot 0 of their sides.
  TableSide rest = t;
  rest.men.clear();
  for (const Man& m : t.men)
    if (!(m.kind == KIND_PAWN && m.slot == 0)) rest.men.push_back(m);
  for (int king = 0; king < 64; king++) {
    if (file_of(king) >= 4) continue;  // the mirror image numbers alike
    for (int other_king = 0; other_king < 64; other_king++) {
      if (other_king == king || kings_touch(king, other_king)) continue;
      for (int file = 0; file < 8; file++)
        for (int step : {-1, 1}) {
          if (!on_board(file + step, 0)) continue;
          int captured = (up ? 32 : 24) + file, e = captured + (up ? 8 : -8), origin = e + (up ? 8 : -8);
          int pawn = captured + step;
          uint64_t occupied = bit(king) | bit(other_king) | bit(captured) | bit(pawn);
          if (__builtin_popcountll(occupied) != 4 || ((bit(e) | bit(origin)) & (bit(king) | bit(other_king)))) continue;
          PieceSquareList lists[2];
          lists[mover][KING_SLOT] = king;
          lists[other][KING_SLOT] = other_king;
          lists[mover][0] = pawn;
          lists[other][0] = captured;
          // e and the origin stay empty: the pawn has just passed them.
          place_men(rest, t, bit(e) | bit(origin), 0, lists, occupied | bit(e) | bit(origin),
                    [&] { record(result, t, compute_entry_number(plan, lists[0], lists[1], e, 0)); });
        }
    }
  }
}

Enumeration enumerate_side(int id, int side, int pairs_wanted) {
  TableSide t = table_side(id, side);
  Enumeration result;
  enumerate_top_king_pairs(t, pairs_wanted, result);
  enumerate_en_passant(t, result);
  return result;
}

// Runs the enumeration of the tables with `men` men (kings included) on four
// threads; answers the sides whose greatest legal entry plus one is not the count.
std::vector<std::string> check_tables(int first_id, int last_id, int pairs_wanted, bool print) {
  prepare_tablebase_descriptors();
  std::vector<std::pair<int, int>> work;
  for (int id = first_id; id <= last_id; id++)
    for (int side = 0; side < 2; side++)
      if (!(side == 1 && (tablebase_descriptors[id].flags & TB_SAME_MATERIAL))) work.push_back({id, side});
  std::vector<Enumeration> results(work.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; k++)
    threads.emplace_back([&] {
      for (size_t w; (w = next.fetch_add(1)) < work.size();)
        results[w] = enumerate_side(work[w].first, work[w].second, pairs_wanted);
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> faults;
  for (size_t w = 0; w < work.size(); w++) {
    const TableDescriptor& table = tablebase_descriptors[work[w].first];
    const Enumeration& r = results[w];
    uint64_t count = table.entry_count[work[w].second];
    bool good = r.positions > 0 && r.greatest + 1 == count && r.at_or_past_count == 0 && r.unanswered == 0;
    char line[200];
    std::snprintf(line, sizeof line, "%s %s: greatest+1 %llu, stored %llu, %llu positions, %llu past, %llu unanswered",
                  table.name, work[w].second ? "btm" : "wtm", (unsigned long long)(r.greatest + 1),
                  (unsigned long long)count, (unsigned long long)r.positions, (unsigned long long)r.at_or_past_count,
                  (unsigned long long)r.unanswered);
    if (print) std::printf("%s%s\n", line, good ? "" : "  <-- differs");
    if (!good) faults.push_back(line);
  }
  return faults;
}

TEST(TablebaseLegalPositions, ThreeAndFourMenTablesEndAtTheirLastLegalPosition) {
  // All king pairs of the 3-man tables, the two highest of the 4-man ones.
  std::vector<std::string> faults = check_tables(1, 5, PAWN_KING_PAIRS, false);
  std::vector<std::string> four = check_tables(6, 35, 2, false);
  faults.insert(faults.end(), four.begin(), four.end());
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

// Minutes on four threads: run by hand with --gtest_also_run_disabled_tests.
TEST(TablebaseLegalPositions, DISABLED_FiveAndSixMenTablesEndAtTheirLastLegalPosition) {
  std::vector<std::string> faults = check_tables(36, 375, 1, true);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

// The images of a position under the symmetries each system folds away.
TEST(TablebaseLegalPositions, SymmetricImagesShareTheirEntry) {
  prepare_tablebase_descriptors();
  std::mt19937 random(19);
  const char* tables[] = {"kqk", "krnk",  "kqkr",  "kbbkb",  "kqrkbn", "krbnkq", "kqqbk",
                          "kpk", "kppkp", "kqpkr", "kbnpkp", "kpppkq", "krrpkp", "kpkp"};
  int compared = 0;
  for (const char* name : tables) {
    int id = table_id(name);
    if (!id) continue;
    for (int side = 0; side < 2; side++) {
      TableSide t = table_side(id, side);
      const IndexPlan& plan = t.table->index_plan[side];
      for (int trial = 0; trial < 300; trial++) {
        PieceSquareList lists[2];
        uint64_t occupied = 0;
        auto free_square = [&](bool pawn) {
          for (;;) {
            int s = int(random() % 64);
            if (pawn && (s < 8 || s > 55)) continue;
            if (!(occupied & bit(s))) {
              occupied |= bit(s);
              return s;
            }
          }
        };
        lists[0][KING_SLOT] = free_square(false);
        do lists[1][KING_SLOT] = int(random() % 64);
        while (kings_touch(lists[0][KING_SLOT], lists[1][KING_SLOT]));
        occupied |= bit(lists[1][KING_SLOT]);
        for (const Man& m : t.men) lists[m.list][m.slot] = free_square(m.kind == KIND_PAWN);
        uint64_t number = compute_entry_number(plan, lists[0], lists[1], NO_EP_SQUARE, 0);
        auto image = [&](auto map, int invert, bool swap) {
          PieceSquareList mapped[2];
          for (int l = 0; l < 2; l++) {
            mapped[l] = lists[l];
            mapped[l][KING_SLOT] = map(lists[l][KING_SLOT]);
            for (const Man& m : t.men)
              if (m.list == l) mapped[l][m.slot] = map(lists[l][m.slot]);
          }
          (void)swap;
          return compute_entry_number(plan, mapped[0], mapped[1], NO_EP_SQUARE, invert);
        };
        auto file_mirror = [](int s) { return s ^ 7; };
        auto rank_flip = [](int s) { return s ^ 56; };
        // Colours exchanged: the first-named side is then Black, the board flipped.
        EXPECT_EQ(image(rank_flip, 1, true), number) << name << side;
        EXPECT_EQ(image(file_mirror, 0, false), number) << name << side;
        compared += 2;
        if (plan.pawn_system) continue;
        int moving = lists[side][KING_SLOT], waiting = lists[1 - side][KING_SLOT];
        int m = quadrant_mirror[moving];
        if (!off_diagonal_flag[moving ^ m] && !off_diagonal_flag[waiting ^ m]) continue;  // both on the diagonal
        auto diagonal = [](int s) { return diagonal_reflection[s]; };
        auto anti = [](int s) { return diagonal_reflection[s ^ 63]; };
        auto turn = [](int s) { return diagonal_reflection[s] ^ 7; };
        auto half = [](int s) { return s ^ 63; };
        EXPECT_EQ(image(rank_flip, 0, false), number) << name << side;
        EXPECT_EQ(image(diagonal, 0, false), number) << name << side;
        EXPECT_EQ(image(anti, 0, false), number) << name << side;
        EXPECT_EQ(image(turn, 0, false), number) << name << side;
        EXPECT_EQ(image(half, 0, false), number) << name << side;
        compared += 5;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
