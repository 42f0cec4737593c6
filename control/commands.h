// The command interpreter: every text line is offered here first.
#pragma once

#include <cstddef>

#include "search/context.h"

constexpr size_t INPUT_LINE_SIZE = 512;
constexpr int MAX_WORDS = 32;
constexpr size_t WORD_SIZE = 128;

enum CommandResult {
  COMMAND_NOT_RECOGNISED = 0,
  COMMAND_DONE = 1,
  COMMAND_BUSY = 2,
  COMMAND_RESTART_INPUT = 3,
  COMMAND_START_SEARCH = -1,
};

using CommandHandler = int (*)(SearchContext* root);

extern char input_line[INPUT_LINE_SIZE];
extern char* word_vector[MAX_WORDS];
extern int word_count;

void allocate_word_vector();
// Splits at runs of delimiters into at most 32 words of at most 127 characters.
int split_into_words(const char* line, char* words[], const char* delimiters);
// True when the last split had to cut a word or drop words past the 32nd;
// a caller that acts on names or paths refuses such a line.
bool last_split_was_cut();
// 1 when typed equals option or is a leading part of it.
int text_starts_with(const char* option, const char* typed);
int execute_command(SearchContext* root);
// Copies a composed command into input_line and runs it.
int execute_command_text(SearchContext* root, const char* text);
// A search counts as running while the engine thinks on its own time or ponders.
bool search_is_running();
// The command the words would select, by its command word ("create" for book
// building, "(fen)" for a bare FEN line); nullptr when no test succeeds.
const char* find_command_name(int count, char* const words[]);
