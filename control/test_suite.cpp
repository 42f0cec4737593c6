#include "control/test_suite.h"

SolutionList solution_list;
