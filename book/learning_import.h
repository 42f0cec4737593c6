// `import`: learned data from other files into the engine's own: position
// lessons, book-learning logs replayed through book learning, and CAP scores
// of the main book's moves from EPD lines.
#pragma once

#include "core/context.h"

// words: the file name and, optionally, "clear" (wipe what was learned before).
// The import replays its lines on the main board and through the game file:
// the caller keeps the game in progress aside, with a scratch game file.
void import_command(SearchContext* context, int word_count, char* words[]);
