// What the search shows: principal lines, score texts, server commentary, progress.
#pragma once

#include <cstdint>

#include "core/context.h"

// The kinds of chess-server commentary; a principal line is printed as one of the last two.
enum CommentaryKind : int {
  COMMENTARY_MATE = 1,           // the mate announced with a move
  COMMENTARY_ENGINE_MOVE = 2,    // the search behind the engine's move
  COMMENTARY_LINE = 3,           // a line alone
  COMMENTARY_BOOK_MOVE = 4,      // the text of a move from the book
  COMMENTARY_ITERATION_END = 5,  // the line at the end of an iteration
  COMMENTARY_NEW_BEST = 6,       // a new best root move, or a fail high
};

// mask COMMENTARY_NEW_BEST or COMMENTARY_ITERATION_END.
void print_principal_line(SearchContext* context, int mask, int side, uint32_t elapsed, int value, PrincipalLine* line);
void send_server_commentary(int kind, int side, int iteration, uint32_t time, int value, uint64_t nodes, int extra,
                            int tablebase_hits, const char* text);
// Seven characters, from White's side ("   Mate", "  Mat03", "  -1.50").
const char* format_score_text(int value, int side);
// The same without padding.
const char* format_score(int value, int side);
void show_search_progress(SearchContext* context, int first, int column, int last);
