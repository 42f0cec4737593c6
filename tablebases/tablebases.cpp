/*
 * Starts the tablebases from a list of directories and turns a board position into a table, a side
 * and an entry number. init_tablebases drives the registry in a fixed order: prepare, forget,
 * register directory by directory, then allocate decode buffers. find_tablebase_entry reads what
 * that left behind, so it answers false until a table is registered.
 */
#include "tablebases/tablebases.h"

#include <sys/stat.h>
#include <cstdio>
#include <string>

#include "tablebases/material.h"
#include "tablebases/registry.h"

namespace {

constexpr size_t DIRECTORY_TEXT_LIMIT = 1023;

bool is_directory(const std::string& directory) {
  struct stat status;
  return ::stat(directory.empty() ? "." : directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Squares of one kind in increasing order; the kind's count goes to `count`.
void list_squares(u64 set, int32_t* slots, int& count) {
  count = 0;
  for (; set; count++) {
    int square = lowest_square_in_set(set);
    if (count < 3) slots[count] = square;
    // Square s is bit 63 - s, so square 0 is the top bit.
    set &= ~(u64(1) << (63 - square));
  }
}

}  // namespace

int init_tablebases(const char* directory_list) {
  prepare_tablebase_descriptors();
  forget_registered_files();
  int best = 0;
  // A null list acts like an empty one, which still gives one item: the current directory.
  std::string list = directory_list ? directory_list : "";
  size_t start = 0;
  for (;;) {
    size_t end = list.find_first_of(",;", start);
    std::string directory = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (directory.size() > DIRECTORY_TEXT_LIMIT) {
      std::printf("ERROR tablebase directory longer than %zu characters skipped: %.40s...\n", DIRECTORY_TEXT_LIMIT,
                  directory.c_str());
      std::fflush(stdout);
    } else if (is_directory(directory)) {
      for (int id = 1; id < TB_TABLE_COUNT; id++) {
        bool found = register_table_side(directory, id, 0);
        if (!(tablebase_descriptors[id].flags & TB_SAME_MATERIAL)) found |= register_table_side(directory, id, 1);
        if (found && id > best) best = id;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  fill_decode_buffers();
  // Ids grow with the number of men: 1 to 5 have three, 6 to 35 four, 36 to 145 five and the rest
  // six. With kqkr (id 19) as the highest found, the answer is 4. These limits follow the order of
  // the registry's name lists.
  return best >= 146 ? 6 : best >= 36 ? 5 : best >= 6 ? 4 : best >= 1 ? 3 : 0;
}

bool find_tablebase_entry(const BoardState& position, int wtm, int ep_target, TablebaseEntry& entry) {
  const u64 white[5] = {position.w_pawn, position.w_knight, position.w_bishop, position.w_rook, position.w_queen};
  const u64 black[5] = {position.b_pawn, position.b_knight, position.b_bishop, position.b_rook, position.b_queen};
  PieceSquareList lists[2] = {};  // [White, Black]
  MaterialCounts counts{};
  for (int kind = 0; kind < 5; kind++) {
    if (count_bits(white[kind]) > 3 || count_bits(black[kind]) > 3) return false;
    list_squares(white[kind], &lists[0][3 * kind], counts[kind]);
    list_squares(black[kind], &lists[1][3 * kind], counts[5 + kind]);
  }
  lists[0][KING_SLOT] = position.white_king;
  lists[1][KING_SLOT] = position.black_king;
  int signed_id = find_tablebase_id(counts);
  if (signed_id == 0) return false;
  bool reversed = signed_id < 0;
  // The entry is written before the last tests, so its contents count only when the answer is
  // true.
  entry.table_id = reversed ? -signed_id : signed_id;
  entry.table_side = convert_to_table_side(wtm, reversed);
  if (!tablebase_present(entry.table_id, entry.table_side)) return false;
  // A lone white king against king and queen is kqk with colours reversed: the id comes back
  // negative, Black's list goes first, and Black to move is table side 0.
  const PieceSquareList& first = lists[reversed ? 1 : 0];
  const PieceSquareList& second = lists[reversed ? 0 : 1];
  entry.index = compute_entry_number(tablebase_index_function(entry.table_id, entry.table_side), first, second,
                                     ep_target ? ep_target : NO_EP_SQUARE, reversed ? 1 : 0);
  // A same-material table's second side numbers into the first side's file.
  const TableDescriptor& table = tablebase_descriptors[entry.table_id];
  return entry.index < table.entry_count[(table.flags & TB_SAME_MATERIAL) ? 0 : entry.table_side];
}
