#include "search/hooks.h"

std::atomic<int> idle_threads{0};

int search_input_waiting() { return 0; }

void search_handle_input(int) {}

int split_search(SearchContext*) { return 0; }

int search_probe_tablebase(SearchContext*, int, int, int*) { return 0; }
