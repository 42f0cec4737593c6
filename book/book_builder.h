// `book create`: a book file built from the games of a PGN file through
// sorted runs, a merge, and the combining and screening of equal moves.
#pragma once

#include "core/context.h"

// Records sorted in memory before a run goes to disk.
constexpr long BOOK_SORT_RUN_RECORDS = 4000000;
// Runs merged at once; more are merged in passes first.
constexpr int BOOK_MAX_SORT_RUNS = 103;
constexpr int BOOK_MERGE_BUFFER_RECORDS = 1000;
constexpr int BOOK_NAME_LIMIT = 123;

// words: output name, "create", PGN file, maxply [, minplay [, win/lose percent]].
void create_book(SearchContext* context, int word_count, char* words[]);
// The ORed marks of a mark text: "??" 0x01, "?" 0x02, "=" 0x04, "!" 0x08, "!!" 0x10.
int annotation_suffix_bits(const char* text);

// Test seam, called by the tests alone: smaller runs, so that a small PGN goes
// through the run files and the multi-run merge; 0 restores the default.
void set_book_sort_run_records(long records);
