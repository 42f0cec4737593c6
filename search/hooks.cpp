#include "search/hooks.h"

#include "control/input.h"

std::atomic<int> idle_threads{0};

int search_input_waiting() { return input_pending(); }

void search_handle_input(int ply) { handle_input_while_searching(ply); }

int split_search(SearchContext*) { return 0; }

int search_probe_tablebase(SearchContext*, int, int, int*) { return 0; }
