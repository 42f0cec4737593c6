// The 375 endgame tables: their names, flags, entry counts and index plans, and
// the files registered for each table side. Inside this folder a table side is
// 0 when the table's first-named side is to move (".nbw") and 1 for the other
// (".nbb"); convert_to_table_side in tablebases.h converts from the engine's sides.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tablebases/index.h"

constexpr int TB_TABLE_COUNT = 376;  // ids 1 to 375; record 0 is "kk"
constexpr int TB_MAX_SUB_FILES = 18;
constexpr uint32_t TB_SAME_MATERIAL = 1;  // only the ".nbw" file exists; side-indexed fields use side 0
constexpr uint32_t TB_WIDE_ENTRIES = 2;   // 16-bit entries, low byte first
constexpr uint32_t TB_SPLIT = 4;          // stored as sub-files of 2^31 bytes

struct TableDescriptor {
  int32_t id = 0;
  uint32_t flags = 0;
  char name[8] = {};
  TableMen men{};
  std::array<uint64_t, 2> entry_count{};
  std::array<IndexPlan, 2> index_plan{};
  // Registered file per side and sub-file; empty when none.
  std::array<std::array<std::string, TB_MAX_SUB_FILES>, 2> file_name;
};

extern std::array<TableDescriptor, TB_TABLE_COUNT> tablebase_descriptors;

// Fills the constant part of every descriptor (and the index tables) once.
void prepare_tablebase_descriptors();
// The id of a table name such as "kqkr"; 0 when there is none.
int find_table_id(const char* name);

// Looks for the files of one table side in a directory ("" is the current one);
// true when at least one is registered. A damaged file ends the program.
bool register_table_side(const std::string& directory, int table_id, int side);
// Forgets every registered file, the cache's open files and the decode buffers.
void forget_registered_files();
// After a registration that met a compressed file (now or before): one decode
// buffer per thread that may decode.
void fill_decode_buffers();

// Whether a file serves the table side (side 0 for a same-material table).
bool tablebase_present(int table_id, int side);

// The side's index plan. A same-material table's side 1 gives the entry number
// of the colour-reversed position in the one stored file.
const IndexPlan& tablebase_index_function(int table_id, int side);
