// The command interpreter: every text line is offered here first.
#pragma once

#include <cstddef>

#include "core/context.h"
#include "core/words.h"

enum CommandResult {
  COMMAND_NOT_RECOGNISED = 0,
  COMMAND_DONE = 1,
  COMMAND_BUSY = 2,
  COMMAND_RESTART_INPUT = 3,
  COMMAND_START_SEARCH = -1,
};

using CommandHandler = int (*)(SearchContext* root);

int execute_command(SearchContext* root);
// Copies a composed command into input_line and runs it.
int execute_command_text(SearchContext* root, const char* text);
// A search counts as running while the engine thinks on its own time or ponders.
bool search_is_running();

// Test seam, called by the tests alone: the command the words would select, by
// its command word ("create" for book building, "(fen)" for a bare FEN line);
// nullptr when no test succeeds. Lets the word order be checked without running
// the handlers.
const char* find_command_name(int count, char* const words[]);
