// Position set-up from FEN and the standard start, diagrams and the consistency check.
#pragma once

#include <cstdio>

#include "board/board.h"
#include "search/context.h"

// False, after a message and with nothing changed, when a field is bad or the
// position is not one the engine can play from.
bool setup_position_from_fen(PlyState* state, int word_count, char* words[], int keep_flag);
// The same from one text (fields separated by blanks) on the main context's ply-0
// state, with a full set-up.
bool setup_position_from_text(const char* fen);
void set_start_position(PlyState* state);
void write_board_diagram(FILE* stream, BoardState position);
// Runs every test of the consistency check, printing each failure; the number of failures.
int count_board_state_faults(SearchContext* context, int ply);
// Returns only when the position is consistent; otherwise reports and exits with status 1.
void verify_board_state(SearchContext* context, int ply, PackedMove current_move, const char* label);
void print_two_bitboards(u64 left, u64 right);
void print_move_fields(const char* label, PackedMove move);
