// What the search needs from the layers above it: the input poll of the command
// layer and the book. The command layer installs them at start-up; tests may
// install their own. Until then each hook does nothing: no input, no book move.
#pragma once

#include "core/context.h"

struct SearchHooks {
  // Non-zero when a line or raw input waits; never blocks.
  int (*input_pending)();
  // Reads and acts on every waiting line; ply only reaches the progress display.
  void (*handle_input_while_searching)(int ply);
  // 1 with the book move in the main context's pv[1] when the books give one.
  int (*choose_book_move)(SearchContext* context, int wtm, int use_root_list);
  // Puts the stored position lessons into the transposition table again.
  void (*load_position_lessons)();
};
extern SearchHooks search_hooks;
