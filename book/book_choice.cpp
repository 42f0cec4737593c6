#include "book/book_choice.h"

BookChoiceSettings book_choice_settings;

// The books are read once the book format is in place; until then no position is in book.
int choose_book_move(SearchContext*, int, int) { return 0; }
