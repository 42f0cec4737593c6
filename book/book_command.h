// The `book` and `bookw` commands: book files on and off, book building, and
// the settings the book choice reads.
#pragma once

#include "core/context.h"

// words[0] is the command word (or the book name of a "create" line).
void run_book_command(SearchContext* context, int word_count, char* words[]);
void run_bookw_command(int word_count, char* words[]);
// The four ordering weights, as `bookw` and `info` show them.
void print_book_weights();
