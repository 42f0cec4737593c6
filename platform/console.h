// The operating-system side of console input: terminal test, non-blocking
// input test, and the shell for "!" lines.
#pragma once

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file opened later takes its number and is read or written as the console.
// False when /dev/null cannot be had.
bool fill_closed_standard_descriptors();
bool stream_is_terminal(int descriptor);
// Non-blocking: true when a read would not wait (data, end of file, hang-up or
// an error, so that the reader gets to see it).
bool input_waiting(int descriptor);
// Runs one command line through the system shell and waits for it.
int run_shell_command(const char* command);
