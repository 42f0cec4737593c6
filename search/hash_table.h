// The transposition table and the pawn table: shared by all threads without locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/context.h"
#include "core/pawn_entry.h"
#include "core/score.h"
#include "search/memory.h"

enum EntryType { ENTRY_NONE = 0, ENTRY_LOWER_BOUND = 1, ENTRY_UPPER_BOUND = 2, ENTRY_EXACT = 3 };

// Four words; w2 and w3 fold the key with w0 and w1 so a torn entry fails the key test.
struct TranspositionEntry {
  std::atomic<uint32_t> word[4];
};

struct TranspositionBucket {
  TranspositionEntry entry[3];  // 0 kept by depth, 1 and 2 always replaced
};
static_assert(sizeof(TranspositionBucket) == 48, "buckets are 48 bytes");

// Table sizes in bytes are counted in these, as signed numbers like the sizes typed.
constexpr int64_t BUCKET_BYTES = sizeof(TranspositionBucket);
constexpr int64_t PAWN_ENTRY_BYTES = sizeof(PawnTableEntry);

enum ProbeResult {
  PROBE_MISS = 0,
  PROBE_FAIL_HIGH = 1,
  PROBE_FAIL_LOW = 2,
  PROBE_EXACT = 3,
  PROBE_SKIP_NULL = 4,  // a null move would not fail high
  PROBE_EXACT_TABLEBASE = 5
};

constexpr int TABLEBASE_DRAFT = 32000;

// The words of one entry as loaded once, so a racing writer cannot change them under a test.
struct EntryWords {
  uint32_t w0, w1, w2, w3;
};

constexpr int entry_value(uint32_t w0) { return int(w0 & 0x1ffff) - 65536; }
constexpr int entry_draft(uint32_t w0) { return int(w0 >> 17); }
constexpr PackedMove entry_move(uint32_t w1) { return w1 & 0x1fffff; }
constexpr int entry_threat(uint32_t w1) { return int(w1 >> 26 & 1); }
constexpr int entry_type(uint32_t w1) { return int(w1 >> 27 & 3); }
constexpr int entry_age(uint32_t w1) { return int(w1 >> 29); }

// The sizes the tables start with (3M and 768K bytes): 2^log2 buckets, entries.
constexpr int START_TRANSPOSITION_LOG2 = 16;
constexpr int START_PAWN_TABLE_LOG2 = 15;

// The tables alone hold their sizes: every pass over a table and every figure
// shown for it comes from here, so no settings record can disagree with them.
struct HashTables {
  TranspositionBucket* transposition_table = nullptr;
  TableMemory transposition_memory;
  uint64_t transposition_mask = 0;
  int transposition_log2 = 0;
  TableMemory pawn_memory;  // holds pawn_table.entries
};
extern HashTables hash_tables;

// A table of 2^log2 buckets (entries) in place of the one in use, if any; the
// process ends where the system refuses the memory.
void allocate_transposition_table(int log2, int thread_count);
void allocate_pawn_table(int log2, int thread_count);
// The same, but false, with the old table kept, where the system refuses the memory.
bool replace_transposition_table(int log2, int thread_count);
bool replace_pawn_table(int log2, int thread_count);
// The sizes of the tables in use (0 before they exist).
uint64_t transposition_bucket_count();
uint64_t pawn_entry_count();
int probe_transposition_table(SearchContext* context, int ply, int depth, int wtm, int* alpha, int* beta,
                              int* mate_threat);
void wipe_transposition_tables();
// Every entry as a wipe leaves it, without touching the age or the pawn table.
void reset_transposition_entries();
// A new game's clearing of the pawn table: the file facts stay.
void clear_pawn_entries_keeping_files();
void clear_pawn_table();

// The key of the position for the side to move: both halves complemented for Black.
inline uint64_t table_key(const SearchContext* context, int wtm) {
  return wtm ? context->position.hash_key : ~context->position.hash_key;
}
TranspositionBucket* bucket_for_key(uint64_t key);
// Starts loading the bucket of a key the search is about to probe: a bucket of
// 48 bytes can straddle two cache lines, so both ends are asked for.
inline void prefetch_bucket(uint64_t key) {
  // Address arithmetic only: a prefetch never faults, even before a table exists.
  uintptr_t bucket = reinterpret_cast<uintptr_t>(hash_tables.transposition_table) +
                     (uint32_t(key) & hash_tables.transposition_mask) * sizeof(TranspositionBucket);
  __builtin_prefetch(reinterpret_cast<const void*>(bucket));
  __builtin_prefetch(reinterpret_cast<const void*>(bucket + sizeof(TranspositionBucket) - 1));
}
// The always-replace entry (1 or 2) that a key uses.
int replace_slot_for_key(uint32_t key_low);

int probe_transposition_table(SearchContext* context, int ply, int depth, int wtm, int* alpha, int* beta,
                              int* mate_threat);
void store_transposition_entry(SearchContext* context, int ply, int depth, int wtm, int type, int value,
                               int mate_threat);
// The four words of an entry for `key` as the table holds them; `value` is
// already relative to its node. Position lessons are these words on disk.
EntryWords compose_entry_words(uint64_t key, int value, int draft, int type, int mate_threat, int age, PackedMove move);
// Puts an entry's first two words, folded with the key, into the depth-preferred
// entry of the key's bucket.
void put_depth_preferred_entry(uint64_t key, uint32_t w0, uint32_t w1);
// Values and bound types go; drafts, moves, threat flags and ages stay.
void clear_hash_scores(int clear_pawn_table_too);
// Clears what the evaluation's per-search set-up asked for (a TableClearing mask),
// with the position lessons put back into a cleared transposition table.
void clear_tables_as_asked(int clearing);
