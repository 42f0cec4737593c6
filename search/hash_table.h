// The transposition table and the pawn table: shared by all threads without locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "evaluation/pawn_entry.h"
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

struct HashTables {
  TranspositionBucket* transposition_table = nullptr;
  TableMemory transposition_memory;
  uint64_t transposition_mask = 0;
  PawnTableEntry* pawn_table = nullptr;
  TableMemory pawn_memory;
  uint64_t pawn_mask = 0;
};
extern HashTables hash_tables;

// Takes blocks for both tables by the current sizes in the settings.
void allocate_transposition_table(int thread_count);
void allocate_pawn_table(int thread_count);
int probe_transposition_table(SearchContext* context, int ply, int depth, int wtm, int* alpha, int* beta,
                              int* mate_threat);
void wipe_transposition_tables();
// Keeps every entry's depth, move, threat flag and age; drops values and bounds.
void clear_hash_scores(int clear_pawn_table);
// Every entry as a wipe leaves it, without touching the age or the pawn table.
void reset_transposition_entries();
// A new game's clearing of the pawn table: the file facts stay.
void clear_pawn_entries_keeping_files();
void clear_pawn_table();
