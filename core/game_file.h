// The game file: one 10-byte slot per half-move of the game in progress, written
// by the game record and read back by take-backs, saved games and learning.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr int GAME_SLOT_SIZE = 10;

// Slot of a move: 2 * (move number - 1), plus 1 for Black's move.
int game_slot_index(int move_number, int side);
// Writes "%9s\n" into the slot; the game's record then ends after it.
void write_game_slot(int slot, const char* text);
// The slot's word into out; false when the slot cannot be read.
bool read_game_slot(int slot, char* out, size_t size);
// Closes a game file, forgetting the slots it held in memory for it.
void close_game_file(FILE* file);
// Slots that the game's moves fill. A slot past them holds a move that was
// taken back and replaced, or one of an earlier game: never one of this game.
int game_record_end();
// The game's record ends after `slots` slots (a take-back, a new game, a set-up).
void set_game_record_end(int slots);
