/*
 * Keeps search results and pawn evaluations in two power-of-two tables that threads read and write
 * without locks. A probe and a store both turn the position key into a bucket, then look at its
 * depth-preferred entry and one of the two always-replaced ones. An entry holds its key folded
 * with its data, so code that changes a data word has to write the folded word again. Age and
 * draft decide together which entry a store displaces. A resize obtains the new block before the
 * old one is released.
 */
#include "search/hash_table.h"

#include <cstring>

#include "board/output.h"
#include "board/tables.h"
#include "core/state.h"
#include "evaluation/evaluation.h"
#include "evaluation/pawns.h"
#include "search/hooks.h"
#include "search/memory.h"
#include "search/null_move.h"

HashTables hash_tables;

namespace {

// Tables start at the block's first 16-byte boundary.
template <typename T>
T* align_table(void* raw) {
  // Adding 15 and clearing the low four bits rounds up: an address ending in 0x08 becomes 0x17,
  // then 0x10. The byte counts below include 15 spare bytes to make room for this shift.
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

}  // namespace

namespace {

void install_transposition_table(void* raw, size_t bytes, int log2) {
  // The aligned table pointer may differ from the block's start, so the release uses the recorded
  // block, and has to come before that record is overwritten.
  if (hash_tables.transposition_table) release_virtual_memory(hash_tables.transposition_memory);
  hash_tables.transposition_memory = {raw, bytes};
  hash_tables.transposition_table = align_table<TranspositionBucket>(raw);
  hash_tables.transposition_mask = (uint64_t(1) << log2) - 1;
  hash_tables.transposition_log2 = log2;
}

void install_pawn_table(void* raw, size_t bytes, int log2) {
  if (pawn_table.entries) release_virtual_memory(hash_tables.pawn_memory);
  hash_tables.pawn_memory = {raw, bytes};
  pawn_table.entries = align_table<PawnTableEntry>(raw);
  pawn_table.mask = (uint64_t(1) << log2) - 1;
}

size_t transposition_table_bytes(int log2) { return (size_t(1) << log2) * sizeof(TranspositionBucket) + 15; }
size_t pawn_table_bytes(int log2) { return (size_t(1) << log2) * sizeof(PawnTableEntry) + 15; }

}  // namespace

void allocate_transposition_table(int log2, int thread_count) {
  size_t bytes = transposition_table_bytes(log2);
  install_transposition_table(allocate_table_memory(bytes, thread_count), bytes, log2);
}

void allocate_pawn_table(int log2, int thread_count) {
  size_t bytes = pawn_table_bytes(log2);
  install_pawn_table(allocate_table_memory(bytes, thread_count), bytes, log2);
}

bool replace_transposition_table(int log2, int thread_count) {
  size_t bytes = transposition_table_bytes(log2);
  void* raw = try_allocate_table_memory(bytes, thread_count);
  // A refusal returns here, before anything in use has changed.
  if (!raw) return false;
  install_transposition_table(raw, bytes, log2);
  return true;
}

bool replace_pawn_table(int log2, int thread_count) {
  size_t bytes = pawn_table_bytes(log2);
  void* raw = try_allocate_table_memory(bytes, thread_count);
  if (!raw) return false;
  install_pawn_table(raw, bytes, log2);
  return true;
}

uint64_t transposition_bucket_count() {
  // The mask starts at 0, which would read as one bucket; the pointer test is what reports a
  // missing table as 0.
  return hash_tables.transposition_table ? hash_tables.transposition_mask + 1 : 0;
}

uint64_t pawn_entry_count() { return pawn_table.entries ? pawn_table.mask + 1 : 0; }

void clear_pawn_table() {
  if (!pawn_table.entries) return;
  std::memset(static_cast<void*>(pawn_table.entries), 0, size_t(pawn_entry_count()) * sizeof(PawnTableEntry));
  invalidate_pawn_entry_copies();
}

// An emptied entry has type ENTRY_NONE, move 0 and draft 0, so even a key that happened to match
// it would get no cutoff. In a search whose own age is 7, draft 0 still lets any store take the
// slot.
void reset_transposition_entries() {
  TranspositionBucket* table = hash_tables.transposition_table;
  if (!table) return;
  for (uint64_t b = 0; b <= hash_tables.transposition_mask; b++)
    for (TranspositionEntry& e : table[b].entry) {
      e.word[0].store(0, std::memory_order_relaxed);
      e.word[1].store(7u << 29, std::memory_order_relaxed);  // age 7: the next search may replace it
      e.word[2].store(0, std::memory_order_relaxed);
      e.word[3].store(0, std::memory_order_relaxed);
    }
}

void clear_pawn_entries_keeping_files() {
  PawnTableEntry* pawns = pawn_table.entries;
  if (!pawns) return;
  for (uint64_t i = 0; i < pawn_entry_count(); i++) {
    PawnTableEntry kept = pawns[i];
    pawns[i] = PawnTableEntry{};
    pawns[i].black_pawn_files = kept.black_pawn_files;
    pawns[i].white_pawn_files = kept.white_pawn_files;
    pawns[i].open_files = kept.open_files;
  }
  invalidate_pawn_entry_copies();
}

void wipe_transposition_tables() {
  game.hash_age = 0;
  reset_transposition_entries();
  clear_pawn_table();
}

namespace {

EntryWords load_entry(const TranspositionEntry& entry) {
  return {entry.word[0].load(std::memory_order_relaxed), entry.word[1].load(std::memory_order_relaxed),
          entry.word[2].load(std::memory_order_relaxed), entry.word[3].load(std::memory_order_relaxed)};
}

void store_entry(TranspositionEntry& entry, const EntryWords& words) {
  entry.word[0].store(words.w0, std::memory_order_relaxed);
  entry.word[1].store(words.w1, std::memory_order_relaxed);
  entry.word[2].store(words.w2, std::memory_order_relaxed);
  entry.word[3].store(words.w3, std::memory_order_relaxed);
}

// XOR undoes itself, so w2 ^ w0 gives back the low key half and w3 ^ w1 the high one. If the two
// words of a pair come from different writes, that half normally comes out wrong and the entry
// counts as a miss.
bool entry_matches(const EntryWords& words, uint32_t key_low, uint32_t key_high) {
  return (words.w2 ^ words.w0) == key_low && (words.w3 ^ words.w1) == key_high;
}

// Mate values are kept relative to the node that stores them.
int value_for_storing(int value, int ply) {
  // A mate score counts from the root, so ply - 1 is added here and value_for_probing takes off
  // the reader's own ply - 1. Stored at ply 5 the value grows by 4; read at ply 3 it loses 2,
  // which keeps the mate equally far from the node.
  if (value > MATE_THRESHOLD) return value + (ply - 1);
  if (value < -MATE_THRESHOLD) return value - (ply - 1);
  return value;
}

int value_for_probing(int value, int ply) {
  if (value > MATE_THRESHOLD) return value - (ply - 1);
  if (value < -MATE_THRESHOLD) return value + (ply - 1);
  return value;
}

// The cutoff tests of one deep-enough entry; PROBE_MISS when none applies.
int test_cutoff(SearchContext* context, const EntryWords& words, int ply, int* alpha, int* beta) {
  int value = value_for_probing(entry_value(words.w0), ply);
  switch (entry_type(words.w1)) {
    case ENTRY_EXACT:
      *alpha = value;
      context->statistics[STAT_HASH_EXACT]++;
      return entry_draft(words.w0) == TABLEBASE_DRAFT ? PROBE_EXACT_TABLEBASE : PROBE_EXACT;
    case ENTRY_UPPER_BOUND:
      // With alpha 30, an upper bound of 20 proves a fail low and one of 50 proves nothing. Alpha
      // then carries the bound back to the caller.
      if (value > *alpha) return PROBE_MISS;
      *alpha = value;
      context->statistics[STAT_HASH_UPPER]++;
      return PROBE_FAIL_LOW;
    case ENTRY_LOWER_BOUND:
      if (value < *beta) return PROBE_MISS;
      *beta = value;
      context->statistics[STAT_HASH_LOWER]++;
      return PROBE_FAIL_HIGH;
    default: return PROBE_MISS;
  }
}

// One matching slot of a probe: its move (unless the first slot gave one), its
// threat flag and the avoid-null verdict into *result; true when it settles the
// node, with the answer in *result. The first slot is looked at with no move yet
// and counts its own hit.
template <bool first_slot>
[[gnu::always_inline]] inline bool probe_slot(SearchContext* context, const EntryWords& words, int ply, int depth,
                                              int reduction, int* alpha, int* beta, int* mate_threat, int* result) {
  if (first_slot) context->statistics[STAT_HASH_HITS]++;
  if (first_slot || context->hash_move[ply] == 0) context->hash_move[ply] = entry_move(words.w1);
  *mate_threat = entry_threat(words.w1);
  int draft = entry_draft(words.w0);
  // ENTRY_UPPER_BOUND is one bit of the type, so exact entries (3) pass as well as upper bounds
  // (2). A value below beta at the null move's reduced depth means that search would not fail
  // high. This precedes the depth test because a shallower entry suffices: with depth 8 and
  // reduction 3, draft 5 is enough.
  if ((entry_type(words.w1) & ENTRY_UPPER_BOUND) && draft >= depth - reduction && entry_value(words.w0) < *beta)
    *result = PROBE_SKIP_NULL;
  if (draft < depth) return false;
  context->statistics[STAT_HASH_DEEP_HITS]++;
  int cutoff = test_cutoff(context, words, ply, alpha, beta);
  if (cutoff == PROBE_MISS) return false;
  *result = cutoff;
  return true;
}

}  // namespace

TranspositionBucket* bucket_for_key(uint64_t key) {
  return hash_tables.transposition_table + (uint32_t(key) & hash_tables.transposition_mask);
}

// The first key bit above the index bits decides. With log2 = 16, a low half of 0x00010000 gives
// slot 2 and 0x0000ffff gives slot 1. From log2 = 32 on no such bit is left, and the shift would
// be undefined.
int replace_slot_for_key(uint32_t key_low) {
  int log2 = hash_tables.transposition_log2;
  return log2 < 32 ? 1 + int(key_low >> log2 & 1) : 1;
}

int probe_transposition_table(SearchContext* context, int ply, int depth, int wtm, int* alpha, int* beta,
                              int* mate_threat) {
  // Cleared before any return, so a move left by an earlier probe at this ply is not taken for a
  // hit.
  context->hash_move[ply] = 0;
  context->statistics[STAT_HASH_PROBES]++;
  if (!hash_tables.transposition_table) return PROBE_MISS;
  int reduction = null_move_reduction(depth, wtm ? context->position.white_pieces : context->position.black_pieces);
  uint64_t key = table_key(context, wtm);
  uint32_t key_low = uint32_t(key), key_high = uint32_t(key >> 32);
  TranspositionBucket* bucket = bucket_for_key(key);
  // The depth-preferred slot first, then the always-replaced one the key picks.
  int result = PROBE_MISS;
  EntryWords kept = load_entry(bucket->entry[0]);
  const bool kept_matches = entry_matches(kept, key_low, key_high);
  if (kept_matches && probe_slot<true>(context, kept, ply, depth, reduction, alpha, beta, mate_threat, &result))
    return result;
  // Both entries can hold the same position: a shallower result goes here while the deeper one
  // stays, and its bound may cut off where the other did not.
  EntryWords replaced = load_entry(bucket->entry[replace_slot_for_key(key_low)]);
  if (!entry_matches(replaced, key_low, key_high)) return result;
  if (!kept_matches) context->statistics[STAT_HASH_HITS]++;
  probe_slot<false>(context, replaced, ply, depth, reduction, alpha, beta, mate_threat, &result);
  return result;
}

EntryWords compose_entry_words(uint64_t key, int value, int draft, int type, int mate_threat, int age,
                               PackedMove move) {
  // A negative draft would spill its sign into the depth bits and read back as a tablebase value.
  uint32_t depth_bits = uint32_t(draft < 0 ? 0 : draft > 32767 ? 32767 : draft);
  EntryWords words;
  words.w1 = uint32_t(age & 7) << 29 | uint32_t(type & 3) << 27 | uint32_t(mate_threat & 1) << 26 | (move & 0x1fffff);
  // The draft takes the upper 15 bits, the value biased by 65536 the lower 17. Draft 10 and value
  // 25 give 1310720 + 65561 = 1376281. The value has to lie between -65536 and 65535, or the
  // addition would change the draft.
  words.w0 = (depth_bits << 17) + uint32_t(value + 65536);
  words.w2 = uint32_t(key) ^ words.w0;
  words.w3 = uint32_t(key >> 32) ^ words.w1;
  return words;
}

void put_depth_preferred_entry(uint64_t key, uint32_t w0, uint32_t w1) {
  if (!hash_tables.transposition_table) return;
  store_entry(bucket_for_key(key)->entry[0], {w0, w1, uint32_t(key) ^ w0, uint32_t(key >> 32) ^ w1});
}

void store_transposition_entry(SearchContext* context, int ply, int depth, int wtm, int type, int value,
                               int mate_threat) {
  if (!hash_tables.transposition_table) return;
  // An upper bound keeps move 0, since no move there was shown to be good. An exact result takes
  // its move from the line only if the line reaches this ply.
  PackedMove move = 0;
  if (type == ENTRY_EXACT) {
    if (context->pv[ply].pathl >= ply) move = context->pv[ply].path[ply];
  } else if (type == ENTRY_LOWER_BOUND) {
    move = context->current_move[ply];
  }
  uint64_t key = table_key(context, wtm);
  EntryWords fresh = compose_entry_words(key, value_for_storing(value, ply), depth, type, mate_threat, game.hash_age,
                                         move);
  uint32_t key_low = uint32_t(key);

  TranspositionBucket* bucket = bucket_for_key(key);
  EntryWords kept = load_entry(bucket->entry[0]);
  int kept_age = entry_age(kept.w1);
  // An entry of another search gives way whatever its draft, one of this search only to an equal
  // or deeper result. At age 3, a kept entry of age 2 and draft 20 yields to draft 4; at age 3 it
  // would not. For age 0 the draft alone decides. A displaced entry has the same bucket index, so
  // it stays findable in this bucket.
  if ((kept_age != 0 && kept_age != (game.hash_age & 7)) || entry_draft(fresh.w0) >= entry_draft(kept.w0)) {
    // The displaced entry moves to the always-replace slot of its own key.
    if (fresh.w2 != kept.w2 || fresh.w3 != kept.w3)
      store_entry(bucket->entry[replace_slot_for_key(kept.w0 ^ kept.w2)], kept);
    store_entry(bucket->entry[0], fresh);
  } else {
    store_entry(bucket->entry[replace_slot_for_key(key_low)], fresh);
  }
}

void clear_hash_scores(int clear_pawn_table_too) {
  TranspositionBucket* table = hash_tables.transposition_table;
  if (table) {
    for (uint64_t b = 0; b <= hash_tables.transposition_mask; b++)
      for (TranspositionEntry& entry : table[b].entry) {
        EntryWords old = load_entry(entry);
        // The key halves are recovered before the data words change and folded in again
        // afterwards, otherwise the entry would no longer match its position.
        uint32_t key_low = old.w0 ^ old.w2, key_high = old.w1 ^ old.w3;
        // The data words as one: w1 high, w0 low. The value becomes 0 (biased).
        uint64_t kept = (uint64_t(old.w1) << 32 | old.w0) & hash_clear_mask;
        EntryWords cleared;
        cleared.w0 = uint32_t(kept) | 65536;
        cleared.w1 = uint32_t(kept >> 32);
        cleared.w2 = cleared.w0 ^ key_low;
        cleared.w3 = cleared.w1 ^ key_high;
        store_entry(entry, cleared);
      }
  }
  if (clear_pawn_table_too) clear_pawn_table();
  invalidate_pawn_entry_copies();
}

void clear_tables_as_asked(int clearing) {
  if (clearing & CLEAR_FOR_NEW_TERMS) {
    write_output_masked(DISPLAY_GENERAL, "              clearing hash tables\n");
    // The clearing has to come before the lessons are loaded, or it would strip the scores they
    // bring.
    clear_hash_scores(1);
    invalidate_pawn_entry_copies();
    search_hooks.load_position_lessons();
  }
  if (clearing & CLEAR_FOR_FIFTY_MOVES) {
    clear_hash_scores(0);
    search_hooks.load_position_lessons();
    write_output_masked(DISPLAY_GENERAL, "              clearing hash tables (50 moves fix)\n");
  }
}
