#include "search/hooks.h"

std::atomic<int> idle_threads{0};

int split_search(SearchContext*) { return 0; }

int search_probe_tablebase(SearchContext*, int, int, int*) { return 0; }
