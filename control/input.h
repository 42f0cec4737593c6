// Line input: raw reads append to one pending text; complete lines come off its
// front. During a search the poll below decides what a waiting line does.
#pragma once

#include <cstddef>

#include "core/context.h"

constexpr size_t PENDING_INPUT_SIZE = 4352;
constexpr size_t RAW_READ_SIZE = 512;

// Why a search was stopped from the input poll.
enum AbortReason { ABORT_NONE = 0, ABORT_PREDICTED_MOVE = 1, ABORT_COMMAND_WAITING = 2 };

struct PendingInput {
  char text[PENDING_INPUT_SIZE];
  size_t length;
};
extern PendingInput pending_input;

// 1 when bytes were appended to the pending text, 0 at end of input.
int read_raw_input();
// 1 a line was copied into buffer (512 bytes); 0 no complete line yet (wait 0);
// -1 end of input (wait 1).
int read_input_line(int wait, char* buffer);
// Puts a line taken with read_input_line back in front of the pending text, to
// be taken again next (by a dialogue that found it is not its reply). It is
// never taken as typed at the console.
void return_line_to_input(const char* line);
// Puts back a line that stopped the engine's own search and is to run after
// its move (a thread count typed meanwhile); the main loop calls it then.
void return_line_kept_for_after_move();
// Non-zero when a line or raw input waits; never blocks.
int input_pending();
// Set by analyze mode around its searches: a console's redirected input, not
// read during other searches, is polled then.
extern bool analysis_reads_redirected_input;
void clear_input_buffer();
// Standard input now reads a new stream: its end is not met yet, and nothing
// read from the old one is kept (for tests that swap it for a pipe).
void reset_standard_input();
// Reading goes back to standard input: a file being read is closed, and it and
// those it was entered from count as read no longer.
void return_input_to_standard_input();
// Reads and acts on every waiting line while a search runs; ply only reaches
// the progress display.
void handle_input_while_searching(int ply);
// True when the last line taken was typed at an interactive console; the mark
// is cleared by asking, so composed and file lines never carry it.
bool take_console_line_mark();
bool input_is_interactive_console();

// The `input` and `exit` commands.
int command_input_file(SearchContext* root);
int command_exit(SearchContext* root);
