// From process start to the first pass of the main loop, new games, and the end.
#pragma once

int engine_main(int argc, char* argv[]);
// What start-up builds: tests and benchmarks take the main context, the start-up
// tables, the hooks of the lower layers and the start position; play also the
// main thread's split records, the books, the transcript, the game file and both hash tables.
enum StartUpKind { START_UP_FOR_TESTS, START_UP_FOR_PLAY };
void start_up_engine(StartUpKind kind, int continue_flag = 0);
void start_new_game(int flag);
// The `new` command.
int command_new();
// The `end` and `quit` commands: close everything in order and exit with status 0.
[[noreturn]] void end_engine();
