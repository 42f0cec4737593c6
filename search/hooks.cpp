#include "search/hooks.h"

int search_probe_tablebase(SearchContext*, int, int, int*) { return 0; }
