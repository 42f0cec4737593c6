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

extern char input_line[INPUT_LINE_SIZE];
extern char* word_vector[MAX_WORDS];
extern int word_count;

void allocate_word_vector();
int split_into_words(const char* line, char* words[], const char* delimiters);
int text_starts_with(const char* option, const char* typed);
int execute_command(SearchContext* root);
// Copies a composed command into input_line and runs it.
int execute_command_text(SearchContext* root, const char* text);
