// Analyze mode: endless search of the game position, between lines that play
// moves, step back, run commands or leave the mode.
#pragma once

#include "core/context.h"

int command_analyze(SearchContext* root);
void run_analyze_mode();
// True for a word the analyze loop reads itself rather than the command
// interpreter: "exit" and the leading parts of "back". A search in analyze
// mode stops for such a line, so that the loop gets it.
bool analyze_loop_reads_word(const char* word);
