// The game record (one 10-byte slot per half-move in the game file), take-backs
// by replay from the start position, and the commands that read or set the position.
#pragma once

#include <cstddef>
#include <string>

#include "board/board.h"
#include "search/context.h"

constexpr int GAME_SLOT_SIZE = 10;

// Slot of a move: 2 * (move number - 1), plus 1 for Black's move.
int game_slot_index(int move_number, int side);
// Writes "%9s\n" into the slot.
void write_game_slot(int slot, const char* text);
// The slot's word into out; false when the slot cannot be read.
bool read_game_slot(int slot, char* out, size_t size);
// Slots that the game's moves fill. A slot past them holds a move that was
// taken back and replaced, or one of an earlier game: never one of this game.
int game_record_end();
// The game's record ends before the move now due (a new game, a set-up).
void end_game_record_here();

// Makes a game move at ply 0 and keeps the repetition list.
void apply_game_move(SearchContext* context, PackedMove move, int side);
// The side to move passes, or an earlier pass is taken back.
void record_pass();
// Forgets the predicted reply and the remembered line.
void drop_prediction();
// Today's local date as "%4d.%02d.%02d".
void format_today_date(char* out, size_t size);
// The game's start text as the six fields of a PGN FEN tag.
std::string format_start_fen_for_pgn();
// Copies text into a field, cutting what does not fit.
void copy_cut(char* field, size_t field_size, const char* text);

int command_white(SearchContext* root);
int command_black(SearchContext* root);
int command_flip(SearchContext* root);
int command_flop(SearchContext* root);
// Console `force <move>`: the last half-move is replaced (xboard `force` is the protocol's).
int command_force_move(SearchContext* root);
int command_history(SearchContext* root);
int command_load(SearchContext* root);
int command_mn(SearchContext* root);
int command_pgn(SearchContext* root);
int command_read(SearchContext* root);
int command_remove(SearchContext* root);
int command_reset(SearchContext* root);
int command_savegame(SearchContext* root);
int command_savepos(SearchContext* root);
int command_search(SearchContext* root);
int command_setboard(SearchContext* root);
int command_fen_line(SearchContext* root);
int command_tags(SearchContext* root);
int command_undo(SearchContext* root);
int command_wild(SearchContext* root);
