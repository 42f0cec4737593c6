// The book file: an index of cluster offsets by bucket, clusters of move
// records, a version word. Every number is little-endian on disk, read and
// written field by field.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/tables.h"
#include "core/board.h"
#include "core/context.h"
#include "core/score.h"

constexpr int BOOK_INDEX_ENTRIES = 32768;
constexpr long BOOK_INDEX_BYTES = 4L * BOOK_INDEX_ENTRIES;
constexpr int BOOK_MOVE_RECORD_BYTES = 20;
constexpr int BOOK_SORT_RECORD_BYTES = 10;
// The records of one position a reader holds (the builder writes clusters of any length).
constexpr int BOOK_CLUSTER_CAPACITY = 2000;
constexpr int32_t BOOK_CAP_NONE = -65536;
// The largest size of a value a search gives a position that has moves (a mate
// by the move played now): a CAP score, learned value or lesson beyond it is damage.
constexpr int32_t LEARNED_VALUE_LIMIT = MATES_WITH_ROOT_MOVE;
constexpr u32 BOOK_PLAYED_MASK = 0xffffff;

// Mark and result bits: bits 24-31 of a record's status, the flags of a sort record.
enum BookMark : int {
  BOOK_MARK_BLUNDER = 0x01,
  BOOK_MARK_DUBIOUS = 0x02,
  BOOK_MARK_DRAWISH = 0x04,
  BOOK_MARK_GOOD = 0x08,
  BOOK_MARK_BRILLIANT = 0x10,
  BOOK_BLACK_WON = 0x20,
  BOOK_DRAWN = 0x40,
  BOOK_WHITE_WON = 0x80,
};

struct BookMoveRecord {
  u64 key;
  u32 status;         // marks << 24 | played count or play weight
  float learn_value;  // pawns from White's side, 0.0 when nothing is learned
  int32_t cap_score;  // centipawns from the mover's side, BOOK_CAP_NONE when none
};

// The records of one position, each with its file offset so that learning can
// write a changed record back in place.
struct BookPosition {
  int count;
  BookMoveRecord records[BOOK_CLUSTER_CAPACITY];
  long offsets[BOOK_CLUSTER_CAPACITY];
};

// The key of one move: the top 16 bits of the position's key before it, the
// low 48 of the key after it mixed with the mover's side key (1 White).
inline u64 compose_book_key(u64 key_before, u64 key_after, int mover) {
  return (key_before & book_key_mask) | ((key_after ^ side_keys[mover]) & ~book_key_mask);
}
inline int book_bucket(u64 key) { return int(key >> 49); }
// The key of `move` for `wtm` in the context's position at `ply` (made and taken back).
u64 book_key_of_move(SearchContext* context, int ply, PackedMove move, int wtm);

void encode_book_move_record(const BookMoveRecord& record, uint8_t out[BOOK_MOVE_RECORD_BYTES]);
BookMoveRecord decode_book_move_record(const uint8_t in[BOOK_MOVE_RECORD_BYTES]);
void put_le32(uint8_t* out, u32 value);
void put_le64(uint8_t* out, u64 value);
u32 get_le32(const uint8_t* in);
u64 get_le64(const uint8_t* in);

// The records of `book` whose position has `position_key` (its hash key), in
// file order. false when the book has none; a damaged, truncated or foreign
// file also answers false, after one message for that file.
bool read_book_position(FILE* book, u64 position_key, BookPosition* out);
// Writes the records back over themselves; false (with a message) when that fails.
bool write_book_position(FILE* book, const BookPosition& position);
// The major part of the version word at the end of the file; 0 when unreadable.
int read_book_version_major(FILE* book);
// major << 16 | minor of the engine's version text.
int32_t book_version_word();
