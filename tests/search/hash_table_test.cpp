/*
 * Checks the shared transposition table, and briefly the pawn table, by storing entries under
 * hand-built keys and comparing the raw words or the probe's answer with worked values. Most tests
 * go through a fixture that writes the key, move and line into the search context, since store and
 * probe take them from there. The stress test lets several threads write to one small table at
 * once. The last test shrinks both tables, runs a real search, and puts the usual sizes back
 * because the tables are global.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/output.h"
#include "core/state.h"
#include "search/hash_table.h"
#include "search/iterate.h"
#include "search_fixture.h"
#include "test_support.h"

namespace {

constexpr PackedMove SAMPLE_MOVE = make_move(12, 28, PIECE_PAWN);  // e2-e4

// The four words are loaded one at a time, so the result is a consistent entry only while no other
// thread writes. Slot 0 is the depth-preferred entry, slots 1 and 2 the always-replace ones.
EntryWords read_entry(uint64_t key, int slot) {
  const TranspositionEntry& e = bucket_for_key(key)->entry[slot];
  return {e.word[0].load(), e.word[1].load(), e.word[2].load(), e.word[3].load()};
}

// An entry holds its key only as a difference between words: w0 ^ w2 must give the low half and w1
// ^ w3 the high half. A word taken from another entry breaks one of the two equalities.
bool entry_holds_key(const EntryWords& w, uint64_t key) {
  return (w.w0 ^ w.w2) == uint32_t(key) && (w.w1 ^ w.w3) == uint32_t(key >> 32);
}

// A key in bucket `bucket` whose always-replace slot is 1 + `slot_bit`.
uint64_t key_in_bucket(uint32_t bucket, int slot_bit, uint32_t high, int log2 = 8) {
  // For example key_in_bucket(7, 1, 0xbbbb) has the low half 0x107: bucket 7, and bit 8 set
  // selects slot 2. `log2` must match the size of the table in use, and `bucket` must stay below 1
  // << log2 or it spills into the slot bit.
  return uint64_t(high) << 32 | uint32_t(slot_bit) << log2 | bucket;
}

// Gives each test the main context and a table prepared with log2 8, the size key_in_bucket
// assumes by default. The keys are set by hand and need not belong to the position on the board.
struct TableTest : ::testing::Test {
  SearchContext* context = nullptr;
  void SetUp() override {
    context = prepare_engine_for_tests();
    prepare_transposition_table(8);
  }
  // The move goes into both places a store may read: an exact entry takes it from the line in
  // pv[ply], a lower bound from current_move[ply]. Filling both lets one helper serve each entry
  // type.
  void store_for_key(uint64_t key, int depth, int type, int value, PackedMove move = 0, int ply = 1) {
    context->position.hash_key = key;
    context->current_move[ply] = move;
    context->pv[ply].path[ply] = move;
    context->pv[ply].pathl = uint8_t(ply);
    store_transposition_entry(context, ply, depth, 1, type, value, 0);
  }
  // alpha and beta are read and may be changed by the probe, so callers set them again before each
  // call. The threat flag is dropped; the move found is left in context->hash_move[ply].
  int probe_for_key(uint64_t key, int depth, int* alpha, int* beta, int wtm = 1, int ply = 1) {
    context->position.hash_key = key;
    int threat = 0;
    return probe_transposition_table(context, ply, depth, wtm, alpha, beta, &threat);
  }
};

// w0 holds the draft from bit 17 up and the value plus 65536 below it: -123 becomes 65413, so a
// negative value can't borrow from the draft. w1 holds the age at bit 29, the type at bit 27, the
// last store argument at bit 26 and the move in the low 21 bits, with bits 21 to 25 zero. w2 and
// w3 repeat w0 and w1 xored with the key halves.
TEST_F(TableTest, EntryWordsFollowTheBitLayout) {
  game.hash_age = 3;
  context->position.hash_key = 0x0123456789abcdefull;
  context->pv[4].path[4] = SAMPLE_MOVE;
  context->pv[4].pathl = 4;
  store_transposition_entry(context, 4, 300, 1, ENTRY_EXACT, -123, 1);
  EntryWords w = read_entry(context->position.hash_key, 0);
  EXPECT_EQ(w.w0, (300u << 17) + uint32_t(-123 + 65536));
  EXPECT_EQ(w.w1, 3u << 29 | 3u << 27 | 1u << 26 | SAMPLE_MOVE);
  EXPECT_EQ(w.w1 & (31u << 21), 0u);
  EXPECT_EQ(w.w2, w.w0 ^ 0x89abcdefu);
  EXPECT_EQ(w.w3, w.w1 ^ 0x01234567u);
}

// Both sides to move share one position key here, yet each must find its own entry: 77 with wtm 1,
// -55 with wtm 0. The first wtm 0 probe comes before that side has stored anything, so it must
// miss.
TEST_F(TableTest, BlackToMoveUsesTheComplementedKey) {
  uint64_t key = key_in_bucket(5, 0, 0x1234);
  context->position.hash_key = key;
  store_transposition_entry(context, 1, 120, 1, ENTRY_EXACT, 77, 0);
  int alpha = -100, beta = 100;
  EXPECT_EQ(probe_for_key(key, 60, &alpha, &beta, 0), PROBE_MISS);
  context->position.hash_key = key;
  store_transposition_entry(context, 1, 120, 0, ENTRY_EXACT, -55, 0);
  alpha = -100, beta = 100;
  EXPECT_EQ(probe_for_key(key, 60, &alpha, &beta, 1), PROBE_EXACT);
  EXPECT_EQ(alpha, 77);
  alpha = -100, beta = 100;
  EXPECT_EQ(probe_for_key(key, 60, &alpha, &beta, 0), PROBE_EXACT);
  EXPECT_EQ(alpha, -55);
}

// A mate value is stored as counted from the entry's own node and turned back at the probing ply.
// 32700 at ply 5 is stored as 32700 + 5 - 1 = 32704 and read at ply 3 as 32704 - 3 + 1 = 32702;
// negative values mirror this. The cases 32469 and 32468 lie on either side of the limit.
TEST_F(TableTest, MateValuesAreKeptRelativeToThePly) {
  struct Case {
    int value, store_ply, probe_ply, stored, read;
  };
  const Case cases[] = {
      {32700, 5, 3, 32704, 32702}, {-32700, 5, 3, -32704, -32702},
      {32469, 2, 7, 32470, 32464}, {32468, 5, 3, 32468, 32468},  // not a mate value: stored as it is
      {-400, 9, 2, -400, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The cases share one key, so the table is prepared anew to keep an earlier case's entry from
    // answering.
    prepare_transposition_table(8);
    uint64_t key = key_in_bucket(9, 1, 0x777);
    context->position.hash_key = key;
    store_transposition_entry(context, c.store_ply, 300, 1, ENTRY_EXACT, c.value, 0);
    EXPECT_EQ(entry_value(read_entry(key, 0).w0), c.stored);
    // The window is wider than the values tested, so an exact hit shows its value in alpha.
    int alpha = -32769, beta = 32769;
    EXPECT_EQ(probe_for_key(key, 60, &alpha, &beta, 1, c.probe_ply), PROBE_EXACT);
    EXPECT_EQ(alpha, c.read);
  }
}

// The draft must reach the probe depth for a cutoff. An exact value is put in alpha, an upper
// bound fails low at or below alpha, a lower bound fails high at or above beta. Failing those, a
// value below beta from a draft of at least 300 - 180 = 120 tells the search to skip the null
// move: draft 200 does so, draft 100 misses. The upper bound of 50 is above beta and says nothing.
TEST_F(TableTest, ProbeAnswersByTypeDraftAndWindow) {
  struct Case {
    int type, draft, value, depth, alpha, beta, result, alpha_after, beta_after;
  };
  // Depth 300 uses the small null-move reduction (180) in the start position.
  const Case cases[] = {
      {ENTRY_EXACT, 32000, 5, 300, -10, 10, PROBE_EXACT_TABLEBASE, 5, 10},
      {ENTRY_EXACT, 300, 5, 300, -10, 10, PROBE_EXACT, 5, 10},
      {ENTRY_UPPER_BOUND, 300, -20, 300, -10, 10, PROBE_FAIL_LOW, -20, 10},
      {ENTRY_UPPER_BOUND, 300, 0, 300, -10, 10, PROBE_SKIP_NULL, -10, 10},
      {ENTRY_UPPER_BOUND, 300, 50, 300, -10, 10, PROBE_MISS, -10, 10},
      {ENTRY_LOWER_BOUND, 300, 20, 300, -10, 10, PROBE_FAIL_HIGH, -10, 20},
      {ENTRY_LOWER_BOUND, 300, 0, 300, -10, 10, PROBE_MISS, -10, 10},
      {ENTRY_EXACT, 200, 5, 300, -10, 10, PROBE_SKIP_NULL, -10, 10},  // shallow, but deep enough for null
      {ENTRY_EXACT, 100, 5, 300, -10, 10, PROBE_MISS, -10, 10},
  };
  // Each entry is probed in the depth-preferred slot and in either always-replace slot,
  // which it reaches when a deeper entry of another key of the bucket holds slot 0.
  for (const Case& c : cases)
    for (int slot : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " draft " << c.draft << " value " << c.value << " slot "
                                      << slot);
      prepare_transposition_table(8);
      // Slots 0 and 1 both use slot bit 0; whether the entry lands in slot 0 depends on the
      // blocking store below.
      uint64_t key = key_in_bucket(3, slot == 2, 0xabc);
      // The blocker has draft 32767, deeper than any case, even the 32000 one, so it keeps slot 0.
      // Its slot bit is the opposite of the tested key's, so the two don't compete for one
      // always-replace slot.
      if (slot) store_for_key(key_in_bucket(3, slot == 1, 0xdef), 32767, ENTRY_EXACT, 1);
      store_for_key(key, c.draft, c.type, c.value, SAMPLE_MOVE);
      // Stops here if the entry isn't in the intended slot, since the answers below would then
      // test another slot than the trace names.
      ASSERT_TRUE(entry_holds_key(read_entry(key, slot), key));
      int alpha = c.alpha, beta = c.beta;
      EXPECT_EQ(probe_for_key(key, c.depth, &alpha, &beta), c.result);
      EXPECT_EQ(alpha, c.alpha_after);
      EXPECT_EQ(beta, c.beta_after);
      // The move is handed back even when the probe misses. An upper bound carries none, although
      // store_for_key supplied one.
      EXPECT_EQ(context->hash_move[1], c.type == ENTRY_UPPER_BOUND ? 0u : SAMPLE_MOVE);
    }
}

// A new entry takes slot 0 if the old one has another nonzero age, or if it is at least as deep;
// otherwise it goes to its own always-replace slot. The entry pushed out of slot 0 moves to its
// own always-replace slot, 1 for A. Age 0 marks a position lesson, which yields only to an entry
// as deep: 240 against 300 goes to slot 2, 300 against 300 takes slot 0.
TEST_F(TableTest, ReplacementKeepsDeepAndCurrentEntries) {
  // Keys A and B share a bucket; A's always-replace slot is 1, B's is 2.
  const uint64_t A = key_in_bucket(7, 0, 0xaaaa), B = key_in_bucket(7, 1, 0xbbbb);
  struct Case {
    const char* name;
    int old_age, old_draft;
    uint64_t new_key;
    int new_draft, new_value;
    int new_slot;  // where the new entry lands
    int old_slot;  // where the old entry is found afterwards, -1 gone
  };
  const Case cases[] = {
      {"older age loses the deep slot", 2, 600, B, 60, 9, 0, 1},
      {"same age, deeper new entry", 1, 300, B, 360, 9, 0, 1},
      {"same age, equal draft", 1, 300, B, 300, 9, 0, 1},
      {"same age, shallower new entry", 1, 300, B, 240, 9, 2, 0},
      {"same key, new data, deeper", 1, 300, A, 360, 9, 0, 1},
      {"same key, shallower", 1, 300, A, 60, 9, 1, 0},
      {"position lesson stays against shallower", 0, 300, B, 240, 9, 2, 0},
      {"position lesson gives way to as deep", 0, 300, B, 300, 9, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare_transposition_table(8);
    game.hash_age = c.old_age;
    store_for_key(A, c.old_draft, ENTRY_LOWER_BOUND, 5, SAMPLE_MOVE);
    // The store stamps the current game.hash_age on the entry, so the age has to change between
    // the two stores.
    game.hash_age = 1;
    store_for_key(c.new_key, c.new_draft, ENTRY_LOWER_BOUND, c.new_value);
    // A is used to find the bucket even when the new key is B, which works because both keys share
    // it.
    EntryWords fresh = read_entry(A, c.new_slot);
    EXPECT_TRUE(entry_holds_key(fresh, c.new_key));
    EXPECT_EQ(entry_draft(fresh.w0), c.new_draft);
    EXPECT_EQ(entry_value(fresh.w0), c.new_value);
    EntryWords old = read_entry(A, c.old_slot);
    EXPECT_TRUE(entry_holds_key(old, A));
    EXPECT_EQ(entry_draft(old.w0), c.old_draft);
    EXPECT_EQ(entry_value(old.w0), 5);
  }
}

TEST_F(TableTest, BothSlotsOfOneKeyAnswerOneProbe) {
  // An older deep entry displaced by a shallow new one of the same key: slot 0 gives
  // the move, the always-replace copy the cutoff, and the probe counts one hit.
  const uint64_t A = key_in_bucket(6, 0, 0x6666);
  const PackedMove newer_move = make_move(1, 18, PIECE_KNIGHT);
  // The older age is what lets draft 60 displace draft 600 below; with equal ages the new entry
  // would go to slot 1 instead.
  game.hash_age = 2;
  store_for_key(A, 600, ENTRY_LOWER_BOUND, 20, SAMPLE_MOVE);
  game.hash_age = 1;
  store_for_key(A, 60, ENTRY_EXACT, 5, newer_move);
  ASSERT_EQ(entry_draft(read_entry(A, 0).w0), 60);
  ASSERT_EQ(entry_draft(read_entry(A, 1).w0), 600);
  // The counters belong to the main context and may already have counted other probes, so the test
  // compares differences.
  const int64_t hits = context->statistics[STAT_HASH_HITS], deep = context->statistics[STAT_HASH_DEEP_HITS];
  int alpha = -10, beta = 10;
  // At depth 300 the exact entry of draft 60 is too shallow to answer, while the lower bound 20 of
  // draft 600 reaches beta 10. The move still has to come from slot 0.
  EXPECT_EQ(probe_for_key(A, 300, &alpha, &beta), PROBE_FAIL_HIGH);
  EXPECT_EQ(beta, 20);
  EXPECT_EQ(context->hash_move[1], newer_move);
  EXPECT_EQ(context->statistics[STAT_HASH_HITS] - hits, 1);
  EXPECT_EQ(context->statistics[STAT_HASH_DEEP_HITS] - deep, 1);
}

// Moving the old entry down when nothing changed would fill A's always-replace slot with a
// duplicate and cost whatever was there.
TEST_F(TableTest, StoringTheSameEntryAgainCopiesNothing) {
  const uint64_t A = key_in_bucket(7, 0, 0xaaaa);
  store_for_key(A, 300, ENTRY_LOWER_BOUND, 5, SAMPLE_MOVE);
  store_for_key(A, 300, ENTRY_LOWER_BOUND, 5, SAMPLE_MOVE);
  EXPECT_FALSE(entry_holds_key(read_entry(A, 1), A));
}

// The draft field is unsigned and 15 bits wide, so -45 written unclamped would read back as 32723
// and pass for a very deep result. Clamped to 0, it still answers a probe at depth 0.
TEST_F(TableTest, NegativeDepthIsStoredAsZero) {
  const uint64_t A = key_in_bucket(1, 0, 0x1);
  store_for_key(A, -45, ENTRY_EXACT, 12, SAMPLE_MOVE);
  EntryWords w = read_entry(A, 0);
  EXPECT_EQ(entry_draft(w.w0), 0);
  EXPECT_EQ(entry_value(w.w0), 12);
  int alpha = -50, beta = 50;
  EXPECT_EQ(probe_for_key(A, 0, &alpha, &beta), PROBE_EXACT);
  EXPECT_EQ(alpha, 12);
}

TEST_F(TableTest, MixedWordsFromTwoEntriesNeverMatch) {
  // The extra bit 20 makes the low halves differ too (4 and 0x100004). Without it a swapped w0 or
  // w2 would still match, as the bucket and slot bit are the same.
  const uint64_t A = key_in_bucket(4, 0, 0x1111), B = key_in_bucket(4, 0, 0x2222) | 1u << 20;
  store_for_key(A, 300, ENTRY_EXACT, 40, SAMPLE_MOVE);
  EntryWords a = read_entry(A, 0);
  // B is as deep as A and of the same age, so it takes slot 0, where it is read next.
  store_for_key(B, 300, ENTRY_EXACT, -40, make_move(1, 18, PIECE_KNIGHT));
  EntryWords b = read_entry(B, 0);
  const EntryWords mixes[] = {
      {a.w0, b.w1, a.w2, b.w3}, {b.w0, a.w1, a.w2, a.w3}, {a.w0, a.w1, b.w2, a.w3}, {a.w0, b.w1, b.w2, a.w3}};
  for (const EntryWords& mix : mixes) {
    TranspositionEntry& slot = bucket_for_key(A)->entry[0];
    for (int i = 0; i < 4; i++) slot.word[i].store((&mix.w0)[i]);
    // Zero in both words makes w0 ^ w2 zero, which matches neither key's low half.
    bucket_for_key(A)->entry[1].word[0].store(0);  // no always-replace copy either
    bucket_for_key(A)->entry[1].word[2].store(0);
    int alpha = -100, beta = 100;
    EXPECT_EQ(probe_for_key(A, 60, &alpha, &beta), PROBE_MISS);
    alpha = -100, beta = 100;
    EXPECT_EQ(probe_for_key(B, 60, &alpha, &beta), PROBE_MISS);
    EXPECT_EQ(context->hash_move[1], 0u);
  }
}

// Clearing must rewrite the check words along with the data, or the entries would no longer match
// their keys. B, at draft 120 against 300, sits in slot 2, so both kinds of slot are covered.
TEST_F(TableTest, ClearedScoresKeepMovesButGiveNoCutoff) {
  const uint64_t A = key_in_bucket(2, 0, 0x5), B = key_in_bucket(2, 1, 0x6);
  game.hash_age = 4;
  store_for_key(A, 300, ENTRY_EXACT, 250, SAMPLE_MOVE);
  store_for_key(B, 120, ENTRY_LOWER_BOUND, 90, make_move(6, 21, PIECE_KNIGHT));
  context->pawn_entry_copy.key = 99;
  clear_hash_scores(0);
  EXPECT_EQ(context->pawn_entry_copy.key, 0u);
  EntryWords a = read_entry(A, 0);
  EXPECT_TRUE(entry_holds_key(a, A));
  EXPECT_EQ(entry_draft(a.w0), 300);
  EXPECT_EQ(entry_value(a.w0), 0);
  EXPECT_EQ(entry_type(a.w1), ENTRY_NONE);
  EXPECT_EQ(entry_age(a.w1), 4);
  int alpha = -1000, beta = 1000;
  EXPECT_EQ(probe_for_key(A, 60, &alpha, &beta), PROBE_MISS);
  EXPECT_EQ(context->hash_move[1], SAMPLE_MOVE);
  // B's lower bound of 90 is far above this beta, so an uncleared entry would fail high here.
  alpha = -1000, beta = -500;
  EXPECT_EQ(probe_for_key(B, 60, &alpha, &beta), PROBE_MISS);
  EXPECT_EQ(context->hash_move[1], make_move(6, 21, PIECE_KNIGHT));
}

// Every stored entry carries data derived from its key; any hit must agree with its key.
TEST(TableStress, ConcurrentWritersNeverYieldForeignData) {
  prepare_engine_for_tests();
  // This makes 64 buckets, or 192 entries, for up to 5000 keys, so the threads keep overwriting
  // each other's entries.
  prepare_transposition_table(6);
  constexpr int THREADS = 4;
  std::atomic<int> bad_hits{0}, hits{0};
  // The mask keeps 21 bits, the width of the move field, so the store doesn't cut the value. The
  // result need not be a real move.
  auto data_move = [](uint64_t key) { return PackedMove(key >> 7 & 0x1fffff); };
  // Values run from -1000 to 999, clear of the mate range, so they come back without a ply
  // adjustment.
  auto data_value = [](uint64_t key) { return int(key % 2000) - 1000; };
  auto worker = [&](int seed) {
    // Each thread has its own context; the table is the shared part under test.
    auto context = std::make_unique<SearchContext>();
    // The + 1 keeps seed 0 from giving a zero state, which the xorshift below could not leave.
    uint64_t x = 0x9e3779b97f4a7c15ull * uint64_t(seed + 1);
    for (int i = 0; i < 200000; i++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // Multiplying by an odd constant keeps the 5000 numbers distinct and spreads them over both
      // key halves.
      uint64_t key = x % 5000 * 0x2545f4914f6cdd1dull;
      context->position.hash_key = key;
      if (i & 1) {
        context->current_move[3] = data_move(key);
        store_transposition_entry(context.get(), 3, int(key % 700), 1, ENTRY_LOWER_BOUND, data_value(key), 0);
      } else {
        // Every stored value is above this beta, so a matching entry fails high at depth 0 and
        // returns its value in beta for the check.
        int alpha = -32000, beta = -31999, threat = 0;
        int result = probe_transposition_table(context.get(), 3, 0, 1, &alpha, &beta, &threat);
        // This relies on the probe resetting hash_move[3] on a miss; a move left from the previous
        // key would count as a bad hit.
        if (context->hash_move[3] != 0 || result != PROBE_MISS) {
          hits++;
          if (context->hash_move[3] != data_move(key) || (result == PROBE_FAIL_HIGH && beta != data_value(key)))
            bad_hits++;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++) threads.emplace_back(worker, t);
  for (std::thread& t : threads) t.join();
  // Guards against an empty pass: without hits, zero bad hits would prove nothing.
  EXPECT_GT(hits.load(), 1000);
  EXPECT_EQ(bad_hits.load(), 0);
}

}  // namespace

// Test fixtures reset the settings record; the tables' own sizes must still
// bound every pass over them and choose the always-replace entry (a reset once
// put back a larger recorded size, which ran off the tables' ends).
TEST(TableSize, PassesOverTheTablesAndTheReplaceChoiceFollowTheTablesOwnSize) {
  prepare_engine_for_tests();
  prepare_transposition_table(4);
  ASSERT_TRUE(replace_pawn_table(9, 1));
  // The reset changes the recorded settings but not the tables, so the counts must stay at 16
  // buckets and 512 pawn entries.
  reset_settings_for_tests();
  EXPECT_EQ(transposition_bucket_count(), 16u);
  EXPECT_EQ(pawn_entry_count(), 512u);
  // Entry 511 is the last one, so the pass must reach the very end: it clears the key and leaves
  // the file data.
  pawn_table.entries[511].open_files = 0x81;
  pawn_table.entries[511].key = 5;
  clear_pawn_entries_keeping_files();
  EXPECT_EQ(pawn_table.entries[511].open_files, 0x81);
  EXPECT_EQ(pawn_table.entries[511].key, 0u);
  // Nothing is expected of these three calls beyond walking the small table without running past
  // its end.
  wipe_transposition_tables();
  reset_transposition_entries();
  clear_hash_scores(1);
  // The bit just above the bucket index of a 16-bucket table picks entry 1 or 2.
  for (int slot_bit = 0; slot_bit < 2; slot_bit++)
    EXPECT_EQ(replace_slot_for_key(uint32_t(key_in_bucket(3, slot_bit, 0, 4))), 1 + slot_bit);

  // The statistics after a search count the entries of this search's age over
  // exactly the table's own buckets (3 entries each).
  game = GameState{};
  game.clock_engine = game.clock_opponent = 100 * 6000;
  options.display = DISPLAY_EXTSTATS;
  options.sd = 4;
  set_up_fen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  // The search starts at ply 1, so the root state that was set up at ply 0 is copied there first.
  main_context().ply_state[1] = main_context().ply_state[0];
  std::string printed = capture_output([] { run_deepening_iterations(game.side_to_move, 1, 0); });
  int current = 0;
  for (uint64_t b = 0; b < 16; b++)
    for (const TranspositionEntry& e : hash_tables.transposition_table[b].entry)
      current += entry_age(e.word[1].load()) == game.hash_age;
  EXPECT_GT(current, 0);
  // The divisor is one more than the 48 entries, so a table full of current entries prints 4800 /
  // 49 = 97, not 100.
  EXPECT_NE(printed.find("%(depth)  " + std::to_string(current * 100 / (3 * 16 + 1)) + "%(sat)"), std::string::npos)
      << printed;
  reset_settings_for_tests();
  game = GameState{};

  // The tables outlive this test, so they get their usual sizes back for whatever runs next.
  prepare_transposition_table(8);
  allocate_pawn_table(START_PAWN_TABLE_LOG2, 1);
}
