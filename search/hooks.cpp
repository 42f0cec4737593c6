#include "search/hooks.h"

int decide_time_is_up(SearchContext*, int) { return 0; }

int search_input_waiting() { return 0; }

void search_handle_input(int) {}

int split_search(SearchContext*) { return 0; }

int search_probe_tablebase(SearchContext*, int, int, int*) { return 0; }

void print_principal_line(SearchContext*, int, int, int, int, const PrincipalLine&) {}
