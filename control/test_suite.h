// Test suites: positions with the moves a search should find or avoid.
#pragma once

#include "board/board.h"

constexpr int MAX_SOLUTION_MOVES = 10;

struct SolutionList {
  PackedMove solution_moves[MAX_SOLUTION_MOVES];
  int solution_count;
  int solution_avoid;  // 1: the moves are to be avoided ("am")
};
extern SolutionList solution_list;
