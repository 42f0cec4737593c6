// Editing the position man by man, one word per line, until "." or "end".
#pragma once

#include "core/context.h"

// Reads and applies edit words until "." or "end" (refused while a side has
// not exactly one king) or the end of input, then rebuilds the position with
// castling rights inferred from where kings and rooks stand.
void run_edit_mode();

int command_edit(SearchContext* root);
