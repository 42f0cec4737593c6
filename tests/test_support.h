// Shared test set-up: the start-up tables once per process, and whole-program runs.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"

// Builds the start-up tables and the main context once; returns the main context
// set to the start position.
SearchContext* prepare_engine_for_tests();

// The same, with both hash tables allocated (once) and wiped.
SearchContext* prepare_search_for_tests();

// The settings as a fresh engine has them, for a test's set-up and clean-up;
// the one way tests reset them. The tables keep the sizes they have, which no
// settings record holds, so a reset cannot make the two disagree.
void reset_settings_for_tests();

struct ProgramRun {
  std::string output;
  int exit_status;
};

// Runs the engine in `directory` with `arguments`, feeding `script` on standard input.
ProgramRun run_program(const std::string& directory, const std::string& arguments, const std::string& script,
                       const std::string& environment = "");

// The evaluation's per-search set-up with the table clearing it asks for, as the
// driver runs it.
void prepare_root_search_with_clearing(SearchContext* context, int root_side);

// Sets the main context to a FEN text with a full set-up (ply_state[1] copied
// from ply_state[0]); returns the side to move.
int set_up_fen(const std::string& fen);

// Runs `work` with standard output sent to a file; returns what it printed.
std::string capture_output(const std::function<void()>& work);

// Splits a line as the interpreter does and hands it to one command handler;
// returns what it printed, and its answer through `result`.
std::string run_command_handler(int (*handler)(SearchContext*), const char* line, int* result = nullptr);

// A fresh empty directory under $TMPDIR (else /tmp), removed with its files when
// the test that made it ends (a test suite's set-up: when the suite ends), or
// kept, with its path printed, when that test failed.
std::string make_temporary_directory();
std::string read_file(const std::string& path);

// Debian's pgn-extract, the judge of saved and annotated games; "" where it is
// not installed (the checks that need it are then skipped).
std::string find_pgn_extract();
// What pgn-extract says as it reads `games` and writes them again to `copy`:
// empty when it reads every game whole.
std::string run_pgn_extract(const std::string& tool, const std::string& games, const std::string& copy);

// The text of tests/data/<name>; a file that is missing or empty fails the calling
// test, so that no check passes over nothing. The one reader of the test data.
std::string read_test_data(const std::string& name);
// Its non-empty lines.
std::vector<std::string> read_test_data_lines(const std::string& name);
// The FEN texts of the perft suite, the part of each line before its first ';'.
std::vector<std::string> perft_suite_fens();

// One random change to `text` (a character replaced, inserted or removed, a
// piece copied or cut, a number at a limit put in), for the fuzz tests; the
// same generator state gives the same change.
std::string mutate_text(const std::string& text, std::mt19937& random);

// How many rounds a fuzz test runs: `quick` in the suite, more when the
// environment variable PELKAR_FUZZ_ROUNDS asks for them.
int fuzz_rounds(int quick);
