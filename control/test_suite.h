// Test suites: positions with the moves a search should find or avoid.
#pragma once

#include "core/board.h"
#include "core/context.h"
#include "search/iterate.h"  // SolutionList

int command_test(SearchContext* root);
void run_test_suite(const char* file_name);
void run_epd_test_suite(const char* file_name);
