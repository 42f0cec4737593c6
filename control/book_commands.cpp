#include "control/book_commands.h"

#include <cstring>

#include "book/book_command.h"
#include "control/commands.h"
#include "control/game_keeping.h"

int command_book(SearchContext* root) {
  // Split again without "/" and "=", so that file names keep them.
  word_count = split_into_words(input_line, word_vector, " \t;");
  // Building replays games on the board a running search is using.
  const bool create = word_count > 1 && !std::strcmp(word_vector[1], "create");
  if (create && search_is_running()) return COMMAND_BUSY;
  // Building replays the games on the main board: the game in progress comes back after.
  KeptGame kept;
  if (create) keep_game_in_progress(&kept);
  run_book_command(root, word_count, word_vector);
  if (create) put_back_game_in_progress(kept);
  return COMMAND_DONE;
}

int command_bookw(SearchContext*) {
  run_bookw_command(word_count, word_vector);
  return COMMAND_DONE;
}
