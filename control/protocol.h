// The xboard protocol and the chess-server forms: the commands an interface
// sends and the replies they produce.
#pragma once

#include "core/context.h"

// Called by the main loop when the engine's own search has ended and before it
// prints or makes the move found: true when `force`, `result` or `new` arrived
// during that search, so the move belongs to a game the interface has left and
// must be neither sent nor made. Clears the mark.
bool take_engine_move_withdrawal();

// Prints the answers of the pings that wait for them, in the order they came.
void answer_owed_pings();
// The PGN names follow the engine to `side`, the side it is about to play.
void name_engine_as_player(int side);

int command_xboard(SearchContext* root);
int command_protover(SearchContext* root);
int command_rejected(SearchContext* root);
int command_ping(SearchContext* root);
int command_go(SearchContext* root);
int command_force(SearchContext* root);
int command_playother(SearchContext* root);
int command_post(SearchContext* root);
int command_nopost(SearchContext* root);
int command_ics(SearchContext* root);
int command_kibitz(SearchContext* root);
int command_whisper(SearchContext* root);
int command_channel(SearchContext* root);
int command_draw(SearchContext* root);
int command_resign(SearchContext* root);
int command_result(SearchContext* root);
int command_name(SearchContext* root);
int command_variant(SearchContext* root);
int command_bk(SearchContext* root);
// "." while no search runs.
int command_status(SearchContext* root);
