#include "book/position_learning.h"

// No lessons are stored yet, so there is nothing to copy in.
void load_position_lessons() {}
