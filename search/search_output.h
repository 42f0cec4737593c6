// What the search shows: principal lines, score texts, server commentary, progress.
#pragma once

#include <cstdint>

#include "core/context.h"

// mask 6: a new best root move; mask 5: the end of an iteration.
void print_principal_line(SearchContext* context, int mask, int side, uint32_t elapsed, int value,
                          PrincipalLine* line);
void send_server_commentary(int kind, int side, int iteration, uint32_t time, int value, uint64_t nodes, int extra,
                            int tablebase_hits, const char* text);
// Seven characters, from White's side ("   Mate", "  Mat03", "  -1.50").
const char* format_score_text(int value, int side);
// The same without padding.
const char* format_score(int value, int side);
void show_search_progress(SearchContext* context, int first, int column, int last);
