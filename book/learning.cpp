#include "book/learning.h"

// Learning arrives with the learning files' writer; until then nothing is learned.
void LearnBook(SearchContext*, int, int, int, int) {}

void store_position_lesson(SearchContext*, int, int, int) {}
