// Editing the position man by man, one word per line, until "." or "end".
#pragma once

#include "core/context.h"

// Reads and applies edit words until "." or "end" or the end of input, then
// rebuilds the position with castling rights inferred from where kings and
// rooks stand. A board that breaks the set-up rules is refused: at the console
// editing goes on; elsewhere (or at the end of input) the board is put back
// and the answer is false.
bool run_edit_mode();

int command_edit(SearchContext* root);
