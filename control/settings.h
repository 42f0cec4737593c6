// Engine setting commands: search, evaluation, hash tables, threads, draws.
#pragma once

#include <cstdint>

#include "core/context.h"

// Powers of 1000 (flag 0) or 1024 (flag 1): "%4dM", "%4dK" or "%5d", in a static text.
const char* format_size(int64_t number, int powers_of_1024);

int command_adaptive(SearchContext* root);
int command_computer(SearchContext* root);
int command_drawscore(SearchContext* root);
int command_depth(SearchContext* root);
int command_easy(SearchContext* root);
int command_hard(SearchContext* root);
int command_evaluation(SearchContext* root);
int command_extensions(SearchContext* root);
int command_flag(SearchContext* root);
int command_hash(SearchContext* root);
int command_hashp(SearchContext* root);
int command_mode(SearchContext* root);
int command_smpgroup(SearchContext* root);
int command_smpmin(SearchContext* root);
int command_mt(SearchContext* root);
int command_smproot(SearchContext* root);
int command_noise(SearchContext* root);
int command_rating(SearchContext* root);
int command_selective(SearchContext* root);
int command_show(SearchContext* root);
int command_swindle(SearchContext* root);
int command_trace(SearchContext* root);
