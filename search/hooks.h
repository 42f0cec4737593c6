// Where the search meets pieces that are not built yet. Each answers "no" for
// now: no time limit, no pending input, no idle worker, no tablebase, no printing.
#pragma once

#include "search/context.h"

// 1 when the search must stop now; root is 1 when asked between root moves.
int decide_time_is_up(SearchContext* context, int root);
// Input polling during a search (main thread only).
int search_input_waiting();
void search_handle_input(int ply);
// 1 when the rest of the node's moves was searched by worker threads.
int split_search(SearchContext* context);
// 1 with *score set when a tablebase knows the position.
int search_probe_tablebase(SearchContext* context, int ply, int wtm, int* score);
void print_principal_line(SearchContext* context, int kind, int wtm, int time, int value,
                          const PrincipalLine& line);
