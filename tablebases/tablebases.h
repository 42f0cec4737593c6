// Endgame tablebases: registration of the table files, and the way from a
// position to its table side and entry number.
//
// To read a position's entry: find_tablebase_entry gives the table id, the
// table side (0 when the table's first-named side is to move) and the entry
// number; tablebase_descriptors[id] (tablebases/registry.h) holds the table's
// flags, entry counts and registered file names.
#pragma once

#include <cstdint>

#include "core/board.h"
#include "core/context.h"

// Forgets every registration and registers the tables found in the directories
// of the list (separated by ',' or ';'; an empty item is the current
// directory, the first directory holding a file keeps it). Answers the men of
// the largest table found: 0, 3, 4, 5 or 6. A damaged table file ends the
// program with a "***" message.
int init_tablebases(const char* directory_list);

// The one conversion from the engine's side to move (WHITE 1) to a table side:
// 0 when the table's first-named side is to move, which is Black when the
// colours are reversed.
constexpr int convert_to_table_side(int wtm, bool colours_reversed) {
  return (wtm == WHITE) == colours_reversed ? 1 : 0;
}

struct TablebaseEntry {
  int table_id = 0;
  int table_side = 0;
  uint64_t index = 0;
};

// The registered table side that covers the position with `wtm` to move and
// en-passant target `ep_target` (0 none), and the entry number. False when no
// registered file serves it or no game reaches the position; an index at or past
// the side's entry count is no information too.
bool find_tablebase_entry(const BoardState& position, int wtm, int ep_target, TablebaseEntry& entry);
