// Position set-up from FEN and the standard start, diagrams and the consistency check.
#pragma once

#include <cstdio>

#include "core/board.h"
#include "core/context.h"

// What a set-up put on the board: nothing (the text was refused, after a message,
// with nothing changed: a field is bad or the position is not one the engine can
// play from), the text's position, or the standard array. The game state that a new
// position resets is the caller's.
enum SetUpResult { SETUP_REFUSED, SETUP_FROM_TEXT, SETUP_STANDARD_ARRAY };

SetUpResult setup_position_from_fen(PlyState* state, int word_count, char* words[], int keep_flag);
// The game's start text when one is stored and fits, else the standard array.
SetUpResult set_start_position(PlyState* state);
void write_board_diagram(FILE* stream, BoardState position);
// Runs every test of the consistency check, printing each failure; the number of failures.
int count_board_state_faults(SearchContext* context, int ply);
// Returns only when the position is consistent; otherwise reports and exits with status 1.
void verify_board_state(SearchContext* context, int ply, PackedMove current_move, const char* label);
void print_two_bitboards(u64 left, u64 right);
void print_move_fields(const char* label, PackedMove move);

// Test seam, called by the tests and benchmarks alone: setup_position_from_fen
// from one text (fields separated by blanks) on the main context's ply-0 state,
// with a full set-up.
SetUpResult setup_position_from_text(const char* fen);
