// `import`: learned data from other files into the engine's own: position
// lessons, book-learning logs replayed through book learning, and CAP scores
// of the main book's moves from EPD lines.
#pragma once

#include <cstdio>

#include "core/context.h"

// words: the file name and, optionally, "clear" (wipe what was learned before).
void import_command(SearchContext* context, int word_count, char* words[]);
// The next move word of a book-learning entry for `side`: the move, 0 for a
// word that is no move, -1 at the end.
int read_learned_move(SearchContext* context, FILE* stream, int side);
