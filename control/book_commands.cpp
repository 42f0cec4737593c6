#include "control/book_commands.h"

#include <cstring>

#include "book/book_command.h"
#include "control/commands.h"

int command_book(SearchContext* root) {
  // Split again without "/" and "=", so that file names keep them.
  word_count = split_into_words(input_line, word_vector, " \t;");
  // Building replays games on the board a running search is using.
  if (word_count > 1 && !std::strcmp(word_vector[1], "create") && search_is_running()) return COMMAND_BUSY;
  run_book_command(root, word_count, word_vector);
  return COMMAND_DONE;
}

int command_bookw(SearchContext*) {
  run_bookw_command(word_count, word_vector);
  return COMMAND_DONE;
}
