// Tools that measure or inspect the engine without playing: the benchmark,
// perft, generation timing, the evaluation test and the score breakdown.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

int command_bench(SearchContext* root);
int command_perft(SearchContext* root);
int command_perf(SearchContext* root);
int command_evtest(SearchContext* root);
int command_score(SearchContext* root);

void run_benchmark();
void run_evaluation_test(const char* file_name);
// One search under the limits in force, as the test runs do it: a clean
// table, fresh margins, and the clock of a search on the engine's own time.
// Returns how long the search itself took, in microseconds.
int64_t search_test_position(SearchContext* main);
// The shell of `test` and `evtest`: without a file name the usage line, else
// `run` on the file (after taking a third word as exitcnt when it reads one);
// the prediction is dropped afterwards.
int run_position_file_command(const char* command, void (*run)(const char* file_name), bool reads_exit_count);

// Closes the main and the small opening book for the rest of the run; every
// other handle that named the same stream is cleared with it.
void close_opening_books();
// Reads the next line of a test file into `line` (511 characters at most, the
// rest of a longer line is dropped): the line feed ends it and the first
// carriage return becomes a blank. False at the end of the file.
bool read_test_file_line(FILE* file, char* line, int size);
