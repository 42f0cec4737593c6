// Shared helpers of the tool and test-suite tests: commands run in-process with
// their output captured, and small files written for a test.
#pragma once

#include <string>

#include "core/context.h"

// The start-up tables, the main context and small hash tables, made once.
SearchContext* prepare_tool_tests();
// Sets up a position from FEN text the way a `setboard` line would.
void set_tools_position(const std::string& fen);
// Splits `line` into the command words and runs `handler`, returning what it printed.
std::string run_tool_command(int (*handler)(SearchContext*), const std::string& line);
std::string write_temporary_file(const std::string& name, const std::string& text);
// The colour flip: ranks mirrored, colours swapped, the other side to move.
std::string flip_fen(const std::string& fen);
int count_occurrences(const std::string& text, const std::string& part);
