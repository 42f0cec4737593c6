// Shared helpers of the tablebase tests: men lists from short texts and table
// files of a given length.
#pragma once

#include <cstdint>
#include <string>

#include "tablebases/index.h"

// "Kg7 Qc5 Pa2": a king and men by letter and square.
PieceSquareList make_men(const std::string& text);
int square_of(const char* name);

// The id of a table by name; 0 when there is none.
int table_id(const std::string& name);

// A fresh directory under the system's temporary one, removed with its files
// when the test ends (kept when it failed).
struct ScratchDirectory {
  std::string path;
  ScratchDirectory();
};

// Creates `path` holding `bytes` bytes (sparse beyond the first block).
void write_table_file(const std::string& path, uint64_t bytes);
