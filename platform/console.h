// The operating-system side of console input: terminal test, non-blocking
// input test, and the shell for "!" lines.
#pragma once

bool stream_is_terminal(int descriptor);
// Non-blocking: true when a read would not wait (data, end of file, hang-up or
// an error, so that the reader gets to see it).
bool input_waiting(int descriptor);
// Runs one command line through the system shell and waits for it.
int run_shell_command(const char* command);
