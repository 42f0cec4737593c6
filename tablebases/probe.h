// The probe of a search position and the line of best tablebase moves.
#pragma once

#include "core/context.h"

// 1 with *score set (for the side to move, wtm 1 White) when a registered table
// knows the position at `ply`; 0 otherwise. A win in n moves scores 32768 - 2n,
// a loss in n moves 2n - 32768, a draw the side's draw value.
int probe_tablebase(SearchContext* context, int ply, int wtm, int* score);

// Prints the best tablebase moves from the context's position (plies 1 and 2
// are used), nothing when tablebases are off, a castling right remains or no
// table knows the position.
void show_tablebase_line(SearchContext* context, int wtm);
