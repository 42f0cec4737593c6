// Annotation of the games of a PGN file: each selected move is searched and a
// commented copy of the game is written, as PGN text with glyphs (".can") or as
// an HTML page with board diagrams (".html").
#pragma once

#include <cstdio>
#include <string>

#include "core/context.h"

// The most best lines kept for one move.
constexpr int MAX_KEPT_LINES = 100;

// `annotate` and `annotateh`: reads its words from input_line.
int command_annotate(SearchContext* root);
void annotate_pgn_file();

// The judgement of a value for the side to move, from White's side: a text
// such as "+/-" in HTML, else a glyph such as "$16".
const char* score_to_symbol(int value, int side, bool html);
// The line's moves in SAN from the position at ply 1, with move numbers when
// the display shows them.
std::string format_line_text(SearchContext* context, int side, const PrincipalLine& line);

void write_html_header(const char* title, FILE* stream);
// The position at ply 0 as a table of piece images.
void write_html_board(SearchContext* context, int side, FILE* stream);
void write_html_footer(FILE* stream);
