#include "control/game_keeping.h"

#include <cstring>

#include "core/game_file.h"

void keep_game_in_progress(KeptGame* kept) {
  SearchContext* main = &main_context();
  kept->position = main->position;
  kept->ply_states[0] = main->ply_state[0];
  kept->ply_states[1] = main->ply_state[1];
  std::memcpy(kept->repetition_list, main->repetition_list, sizeof kept->repetition_list);
  kept->repetition_count = main->repetition_count;
  kept->game = game;
  kept->tags = pgn_tags;
  kept->globals = search_globals;
  std::memcpy(kept->start_fen, start_fen_text, sizeof kept->start_fen);
  kept->game_file = interface_state.game_file;
  kept->record_end = game_record_end();
  kept->game_has_moves = interface_state.game_has_moves;
  kept->display_board = interface_state.display_board;
  // The replayed games write their moves (and the passes of set-ups with Black
  // to move) into a scratch game file, never into this game's.
  interface_state.game_file = std::tmpfile();
}

void put_back_game_in_progress(const KeptGame& kept) {
  close_game_file(interface_state.game_file);
  SearchContext* main = &main_context();
  main->position = kept.position;
  main->ply_state[0] = kept.ply_states[0];
  main->ply_state[1] = kept.ply_states[1];
  std::memcpy(main->repetition_list, kept.repetition_list, sizeof kept.repetition_list);
  main->repetition_count = kept.repetition_count;
  game = kept.game;
  pgn_tags = kept.tags;
  search_globals = kept.globals;
  std::memcpy(start_fen_text, kept.start_fen, sizeof kept.start_fen);
  interface_state.game_file = kept.game_file;
  set_game_record_end(kept.record_end);
  interface_state.game_has_moves = kept.game_has_moves;
  interface_state.display_board = kept.display_board;
  // The line of a search of the replayed games means nothing in this game.
  main->pv[0].pathl = main->pv[0].pathd = 0;
}
