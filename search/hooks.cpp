/*
 * Gives search_hooks callable defaults, so the search can call through its pointers without
 * testing them for null.
 */
#include "search/hooks.h"

namespace {

int no_input_pending() { return 0; }
void no_input_to_handle(int) {}
int no_book_move(SearchContext*, int, int) { return 0; }
void no_position_lessons() {}

const SearchHooks NO_HOOKS = {no_input_pending, no_input_to_handle, no_book_move, no_position_lessons};

}  // namespace

SearchHooks search_hooks = NO_HOOKS;
