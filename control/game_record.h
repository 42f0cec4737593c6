// The game record (one 10-byte slot per half-move in the game file), take-backs
// by replay from the start position, and the commands that read or set the position.
#pragma once

#include <cstddef>
#include <string>

#include "board/game_move.h"
#include "board/position.h"  // SetUpResult
#include "core/board.h"
#include "core/context.h"
#include "core/game_file.h"
#include "platform/clock.h"

// What a new position makes the game forget of the old one.
enum GameReset {
  RESET_FOR_FEN,    // a FEN position: a middle game out of book, and the search's memory of the old game
  RESET_FOR_START,  // the start of a game: the opening phase when the standard array was set up
  RESET_FOR_EDIT,   // an edited position: a middle game out of book
};
// Called by setboard, new and edit (and the tools that set up positions) with what
// the board's set-up did; a refused set-up resets nothing.
void reset_game_state(SearchContext* root, GameReset reset, SetUpResult set_up = SETUP_FROM_TEXT);
// The game's record ends before the move now due (a new game, a set-up).
void end_game_record_here();

// The side to move passes, or an earlier pass is taken back.
void record_pass();
// Forgets the predicted reply and the remembered line.
void drop_prediction();
// A command set up another position or handed the move to the other side: the
// prediction, the remembered line and a `search` restriction were for the old
// one, and the game's end is judged again by the next search.
void forget_old_position();
// The game's start text as the six fields of a PGN FEN tag.
std::string format_start_fen_for_pgn();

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
// How many setboard and FEN lines have run, and whether the last was refused
// (a test of that position must not run on the one left on the board).
struct SetUpOutcome {
  unsigned attempts;
  bool refused;
};
SetUpOutcome last_position_set_up();

int command_setboard(SearchContext* root);
int command_fen_line(SearchContext* root);
int command_tags(SearchContext* root);
int command_undo(SearchContext* root);
int command_wild(SearchContext* root);
