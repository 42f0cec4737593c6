#include "book/position_learning.h"

// Position learning arrives with the learning files' reader; until then there
// are no lessons to load.
void load_position_lessons() {}
