// The material lookup: from the counts of the men other than kings to the table
// that covers them, with the sign telling whether the colours are reversed.
#pragma once

#include <array>
#include <cstdint>

// Counts in the order White pawns, knights, bishops, rooks, queens, then Black's.
using MaterialCounts = std::array<int, 10>;

// Counts of a table name such as "kqkr": the first-named side as White.
MaterialCounts parse_material_name(const char* name);

// Stores +id under the name's material and, unless both sides hold the same
// men, -id under the colour-reversed material. An id once stored stays.
bool register_material(int table_id, const char* name, bool same_material);

// The signed table id: +id when White is the table's first-named side, -id
// when Black is, 0 when no registered table covers the material.
int find_tablebase_id(const MaterialCounts& counts);
