// From process start to the first pass of the main loop, new games, and the end.
#pragma once

int engine_main(int argc, char* argv[]);
void start_up_engine(int continue_flag);
void start_new_game(int flag);
// The `new` command.
int command_new();
// The `end` and `quit` commands: close everything in order and exit with status 0.
[[noreturn]] void end_engine();
