// Test suites: positions with the moves a search should find or avoid.
#pragma once

#include "board/board.h"
#include "search/context.h"

// A test line holds at most 32 words, so every move it can list fits.
constexpr int MAX_SOLUTION_MOVES = 32;

struct SolutionList {
  PackedMove solution_moves[MAX_SOLUTION_MOVES];
  int solution_count;
  int solution_avoid;  // 1: the moves are to be avoided ("am")
};
// Read by the search driver, which may end a test search early once the
// right move has held for `exitcnt` iterations.
extern SolutionList solution_list;

int command_test(SearchContext* root);
void run_test_suite(const char* file_name);
void run_epd_test_suite(const char* file_name);
