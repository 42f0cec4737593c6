// Shared test set-up: the start-up tables once per process, and whole-program runs.
#pragma once

#include <string>

#include "search/context.h"

// Builds the start-up tables and the main context once; returns the main context
// set to the start position.
SearchContext* prepare_engine_for_tests();

struct ProgramRun {
  std::string output;
  int exit_status;
};

// Runs the engine in `directory` with `arguments`, feeding `script` on standard input.
ProgramRun run_program(const std::string& directory, const std::string& arguments, const std::string& script,
                       const std::string& environment = "");

// A fresh empty directory under the system's temporary directory.
std::string make_temporary_directory();
std::string read_file(const std::string& path);
