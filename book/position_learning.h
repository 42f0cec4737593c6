// Position learning: positions where the engine's value fell sharply, kept as
// ready-made exact transposition entries in "position.bin" (a ring of lessons)
// and described in "position.lrn", and loaded into the table before searches.
#pragma once

#include <cstdint>

#include "core/board.h"
#include "core/context.h"

constexpr int POSITION_LESSON_CAPACITY = 65536;
constexpr long POSITION_HEADER_BYTES = 8;
constexpr long POSITION_LESSON_BYTES = 16;
// The draft of the deepest iteration a search runs.
constexpr int LESSON_DRAFT_LIMIT = 60 * PLY_UNITS;

// The first two words of a transposition entry and the table key they belong to.
struct PositionLesson {
  uint32_t w0, w1;
  u64 key;
};

// After an engine move: previous_value and value are the values of its last two moves.
void store_position_lesson(SearchContext* context, int wtm, int previous_value, int value);
// The `store` command's lesson of the current position: value in centipawns, no move.
void store_lesson_by_hand(SearchContext* context, int wtm, int value);
// Writes the lesson of the ply-0 position into the ring and the log, without
// the tests that decide whether a position is worth one.
// False, after a message, when it is written to neither file.
bool record_position_lesson(SearchContext* context, int wtm, int value, PackedMove move, int draft);
PositionLesson compose_position_lesson(SearchContext* context, int wtm, int value, PackedMove move, int draft);
// The lessons the ring holds (its header's count, kept within the file).
int count_position_lessons();
// Every lesson into the depth-preferred entry of its bucket.
void load_position_lessons();
