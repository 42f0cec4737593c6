// One pawn-table entry: a pawn structure's score and the facts later terms read.
#pragma once

#include <cstdint>

// File sets are bytes with bit 0x80 >> file (0x80 = file a).
struct PawnTableEntry {
  uint64_t key;
  int16_t score;
  uint8_t black_pawn_files;
  uint8_t black_kingside_defects;
  uint8_t black_queenside_defects;
  uint8_t black_passed_files;
  uint8_t black_candidate_files;
  uint8_t white_pawn_files;
  uint8_t white_kingside_defects;
  uint8_t white_queenside_defects;
  uint8_t white_passed_files;
  uint8_t white_candidate_files;
  uint8_t outside_passer_flags;
  uint8_t open_files;
};
static_assert(sizeof(PawnTableEntry) == 24, "pawn entries are 24 bytes");

// The pawn table: the search's table memory holds it, the evaluation fills it.
struct PawnTable {
  PawnTableEntry* entries = nullptr;
  uint64_t mask = 0;
};
extern PawnTable pawn_table;

// Starts loading the entry of a pawn key the evaluation is about to look up; an
// entry of 24 bytes can straddle two cache lines.
inline void prefetch_pawn_slot(uint64_t key) {
  // Address arithmetic only: a prefetch never faults, even before a table exists.
  uintptr_t slot = reinterpret_cast<uintptr_t>(pawn_table.entries) +
                   (uint32_t(key) & pawn_table.mask) * sizeof(PawnTableEntry);
  __builtin_prefetch(reinterpret_cast<const void*>(slot));
  __builtin_prefetch(reinterpret_cast<const void*>(slot + sizeof(PawnTableEntry) - 1));
}
