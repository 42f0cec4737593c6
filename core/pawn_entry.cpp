/*
 * Defines the pawn table, which starts with no entries.
 */
#include "core/pawn_entry.h"

PawnTable pawn_table;
