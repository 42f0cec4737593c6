// The clocks and the time-control commands. Every time is in centiseconds.
#pragma once

#include "core/context.h"

// whose: 0 the engine, anything else the opponent.
void update_clock_after_move(int used, int whose);
// Digits with ":" separators, each ":" multiplying what came before by 60.
int parse_clock_time(const char* text);
const char* format_hours_minutes(int centiseconds);

int command_level(SearchContext* root);
int command_time(SearchContext* root);
int command_otime(SearchContext* root);
int command_timeleft(SearchContext* root);
int command_settc(SearchContext* root);
int command_clock(SearchContext* root);
int command_tt(SearchContext* root);
int command_st(SearchContext* root);
int command_sd(SearchContext* root);
// `sd` and `depth` set the same limit; usage is the one to print without a number.
int set_search_depth(const char* usage);
int command_sn(SearchContext* root);
int command_operator(SearchContext* root);
int command_usage(SearchContext* root);
int command_surplus(SearchContext* root);
