// Pawn structure, its shared table, and the passed-pawn and race terms.
#pragma once

#include "core/context.h"
#include "core/pawn_entry.h"

// The slot of a pawn key in the shared table.
PawnTableEntry* pawn_table_slot(uint64_t key);
// Copies a slot into out when it holds an intact entry of key; false otherwise.
// The stored key is folded with the data words, so a half-written entry fails.
bool load_pawn_slot(const PawnTableEntry* slot, uint64_t key, PawnTableEntry* out);
void store_pawn_slot(PawnTableEntry* slot, const PawnTableEntry& entry);

// Computes the context's pawn entry into pawn_entry_copy, stores it in slot and
// returns its score (already scaled by pscale).
int evaluate_pawn_structure(SearchContext* context, PawnTableEntry* slot);
// The same with its own table probe (no copy test, no probe count).
int evaluate_pawn_structure_probed(SearchContext* context);
int score_passed_pawns(SearchContext* context);
int score_pawn_races(SearchContext* context, int wtm);

// Forgets the one-entry pawn cache of every search record.
void invalidate_pawn_entry_copies();
