#include "search/hash_table.h"

#include <cstring>

#include "control/state.h"

HashTables hash_tables;

namespace {

// Tables start at the block's first 16-byte boundary.
template <typename T>
T* align_table(void* raw) {
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

}  // namespace

void allocate_transposition_table(int thread_count) {
  size_t bytes = size_t(options.hash_buckets) * sizeof(TranspositionBucket) + 15;
  hash_tables.transposition_memory = {allocate_table_memory(bytes, thread_count), bytes};
  hash_tables.transposition_table = align_table<TranspositionBucket>(hash_tables.transposition_memory.raw);
  hash_tables.transposition_mask = (uint64_t(1) << options.hash_log2) - 1;
}

void allocate_pawn_table(int thread_count) {
  size_t bytes = size_t(options.pawn_hash_entries) * sizeof(PawnTableEntry) + 15;
  hash_tables.pawn_memory = {allocate_table_memory(bytes, thread_count), bytes};
  hash_tables.pawn_table = align_table<PawnTableEntry>(hash_tables.pawn_memory.raw);
  hash_tables.pawn_mask = (uint64_t(1) << options.pawn_hash_log2) - 1;
}

void clear_pawn_table() {
  if (!hash_tables.pawn_table) return;
  std::memset(static_cast<void*>(hash_tables.pawn_table), 0,
              size_t(options.pawn_hash_entries) * sizeof(PawnTableEntry));
}

void reset_transposition_entries() {
  TranspositionBucket* table = hash_tables.transposition_table;
  if (!table) return;
  for (int32_t b = 0; b < options.hash_buckets; b++)
    for (TranspositionEntry& e : table[b].entry) {
      e.word[0].store(0, std::memory_order_relaxed);
      e.word[1].store(7u << 29, std::memory_order_relaxed);  // age 7: the next search may replace it
      e.word[2].store(0, std::memory_order_relaxed);
      e.word[3].store(0, std::memory_order_relaxed);
    }
}

void clear_pawn_entries_keeping_files() {
  PawnTableEntry* pawns = hash_tables.pawn_table;
  if (!pawns) return;
  for (int32_t i = 0; i < options.pawn_hash_entries; i++) {
    PawnTableEntry kept = pawns[i];
    pawns[i] = PawnTableEntry{};
    pawns[i].black_pawn_files = kept.black_pawn_files;
    pawns[i].white_pawn_files = kept.white_pawn_files;
    pawns[i].open_files = kept.open_files;
  }
}

void wipe_transposition_tables() {
  game.hash_age = 0;
  reset_transposition_entries();
  clear_pawn_table();
}
