// The incremental PGN reader: one item per call (a tag line, a move word, or
// on request the first move-like word of a comment or variation). Lines end
// at LF, CR or CRLF alike.
#pragma once

#include <cstdio>
#include <string>

#include "core/board.h"
#include "core/context.h"

enum PgnItem { PGN_END_OF_FILE = -1, PGN_MOVE_WORD = 0, PGN_TAG_LINE = 1, PGN_COMMENT_WORD = 2 };

// read_move_word's answer for the word "exit".
constexpr PackedMove PGN_EXIT_MOVE = ~PackedMove(0);

// What the reader needs from the command layer, which installs it at start-up:
// until then standard input gives no lines and a FEN tag sets up nothing.
struct PgnReaderHooks {
  // The engine's own line reader, for stdin: 1 a line, -1 end of input.
  int (*read_console_line)(int wait, char* buffer);
  // Sets up the position of a FEN tag as `setboard` does; false when refused.
  bool (*set_up_fen_tag)(const char* fen);
};
extern PgnReaderHooks pgn_reader_hooks;

// The weight that a "{play N}" comment gave the move word just handed out.
extern int pgn_play_weight;
// The annotation marks ("!", "?!", "??" ...) cut from the move word just handed out.
extern char pgn_move_marks[8];
// Set when the word just handed out is a game termination marker (1-0, 0-1,
// 1/2-1/2 or *): the next move text begins a new game.
extern bool pgn_game_ends;
// Set when the tag line just handed out is a FEN tag whose position was refused.
extern bool pgn_fen_refused;
// Lines found damaged since the last reset (a NUL byte, a line past
// PGN_LINE_LIMIT), each reported with its number as it was read.
extern int pgn_damaged_lines;

// The most characters one line may hold; a longer line ends the reading.
constexpr long PGN_LINE_LIMIT = 64L << 20;

// stream nullptr resets the reader (answer 0). stdin means the engine's own line
// reader, so that typed-ahead input is never split between two buffers.
// mode 0: comments and variations are skipped; 1: a comment or variation with a
// move-like word answers 2 with that word; -1: the rest of the current line is
// dropped first; -2: answers the number of lines read. The item's word is left
// in input_line.
int next_pgn_item(FILE* stream, int mode);
// Stores the tag line last handed out once more, as reading it did (a FEN tag
// sets up its position again): for a caller that learns from that line that
// a new game began, and starts the game afresh first.
void reapply_last_pgn_tag_line();
// A tag value as it stands between the quotes of a tag line: each quote and
// backslash gets a backslash before it, as the reader takes them back.
std::string pgn_string_text(const char* value);
// The move the word names for side at ply, 0 when none, PGN_EXIT_MOVE for "exit".
PackedMove read_move_word(SearchContext* context, const char* word, int ply, int side);
