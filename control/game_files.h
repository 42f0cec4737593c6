// The transcript "log.NNN" and the game file "game.NNN" in the log directory,
// numbered 1 to 299. Where they cannot be had the game is kept in a scratch
// game file, so that take-backs and saved games stay right.
#pragma once

// At start-up: fresh files of the first free number, or with continue_flag the
// last game's files reopened and its moves read back.
void open_game_files_at_start(int continue_flag);
// A new game after one with moves: the next number when a transcript was open,
// else the game file of the same number afresh.
void open_game_files_for_new_game();
// `log on`: fresh files of the first free number; the moves of the game in
// progress are copied into the new game file.
void open_next_game_files_keeping_moves();
