// The game in progress kept aside while a command (an import, a book build)
// replays other games on the main board, and put back when it is done, so the
// board, the record and the game file go on agreeing. Meanwhile the game file
// is a scratch file of the replays' own.
#pragma once

#include <cstdio>

#include "core/context.h"
#include "core/state.h"
#include "evaluation/search_globals.h"

struct KeptGame {
  BoardState position;
  PlyState ply_states[2];
  u64 repetition_list[REPETITION_LIST_SIZE];
  int32_t repetition_count;
  GameState game;
  PgnTags tags;
  SearchGlobals globals;
  char start_fen[sizeof start_fen_text];
  FILE* game_file;
  int record_end;
  int32_t game_has_moves;
  BoardState display_board;
};

void keep_game_in_progress(KeptGame* kept);
void put_back_game_in_progress(const KeptGame& kept);
