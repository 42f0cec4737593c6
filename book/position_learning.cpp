#include "book/position_learning.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/movegen.h"
#include "board/output.h"
#include "book/book_files.h"
#include "book/book_format.h"
#include "book/learning.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/file_identity.h"
#include "search/hash_table.h"

namespace {

// On file these are two little-endian 32-bit words ahead of the slots. Once the ring is full, the
// slot after last holds the oldest lesson and is the next to go.
struct RingHeader {
  int count;  // lessons held, at most the capacity
  int last;   // slot written last, -1 when none
};

// Leaves the stream at its end, so a caller has to seek before it reads. Both kinds of failure
// come back as -1.
long stream_length(FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  return std::ftell(stream);
}

// The header as the file holds it, kept within the slots the file has, so that
// a damaged header can neither send a read past the file nor leave a hole in it.
bool read_ring_header(FILE* ring, RingHeader* header) {
  const long length = stream_length(ring);
  if (length < 0) return false;
  // A file cut short of its header holds no lesson: it is an empty ring, and
  // the next lesson written gives it its header again.
  if (length < POSITION_HEADER_BYTES) {
    *header = {0, -1};
    return true;
  }
  uint8_t bytes[POSITION_HEADER_BYTES];
  if (std::fseek(ring, 0, SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, ring) != sizeof bytes) return false;
  const int slots = int(
      std::min<long>((length - POSITION_HEADER_BYTES) / POSITION_LESSON_BYTES, POSITION_LESSON_CAPACITY));
  header->count = std::clamp(int(int32_t(get_le32(bytes))), 0, slots);
  header->last = std::clamp(int(int32_t(get_le32(bytes + 4))), -1, slots - 1);
  return true;
}

bool write_lesson_to_ring(FILE* ring, const PositionLesson& lesson) {
  RingHeader header;
  if (!read_ring_header(ring, &header)) return false;
  if (header.count < POSITION_LESSON_CAPACITY) header.count++;
  header.last = header.last + 1 == POSITION_LESSON_CAPACITY ? 0 : header.last + 1;
  uint8_t bytes[POSITION_HEADER_BYTES];
  put_le32(bytes, u32(header.count));
  put_le32(bytes + 4, u32(header.last));
  uint8_t record[POSITION_LESSON_BYTES];
  put_le32(record, lesson.w0);
  put_le32(record + 4, lesson.w1);
  put_le64(record + 8, lesson.key);
  // The slot before the header: a header is never left counting a slot that was not written.
  bool written = std::fseek(ring, POSITION_HEADER_BYTES + POSITION_LESSON_BYTES * header.last, SEEK_SET) == 0 &&
                 std::fwrite(record, 1, sizeof record, ring) == sizeof record && std::fflush(ring) == 0 &&
                 std::fseek(ring, 0, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, ring) == sizeof bytes;
  return std::fflush(ring) == 0 && written;
}

// Words that no stored lesson has: a value beyond any search's, a draft beyond
// the deepest iteration, a bound other than exact, a threat flag or age, bits
// outside the move, or a move no position can hold.
bool lesson_words_possible(uint32_t w0, uint32_t w1) {
  const int value = entry_value(w0);
  if (value < -LEARNED_VALUE_LIMIT || value > LEARNED_VALUE_LIMIT || entry_draft(w0) > LESSON_DRAFT_LIMIT) return false;
  if ((w1 & ~uint32_t(0x1fffff)) != uint32_t(ENTRY_EXACT) << 27) return false;
  const PackedMove move = entry_move(w1);
  return move == 0 || move_word_possible(move);
}

// The board as the log writes it: rank 8 first, a run of empty squares as a
// digit before the man that ends it, "/" after every rank.
void format_lesson_board(const SearchContext* context, int wtm, char* out, size_t size) {
  // Indexed by the signed board code + 7: a white knight, 2, gives MEN[9] = 'N', and a black king,
  // -3, gives 'k'.
  static constexpr char MEN[] = "qrb*knp*PNK*BRQ*";
  size_t n = 0;
  // Characters that do not fit are dropped, which keeps a place for the closing zero.
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int man = context->position.board[rank * 8 + file];
      if (!man) {
        empty++;
        continue;
      }
      if (empty) put(char('0' + empty));
      empty = 0;
      put(MEN[man + 7]);
    }
    put('/');
  }
  const PlyState& state = context->ply_state[0];
  put(' ');
  put(wtm ? 'w' : 'b');
  put(' ');
  // The test for a positive value matters because a negative one has low bits set as well: -1 & 1
  // is 1.
  if (state.white_castling > 0 && (state.white_castling & 1)) put('K');
  if (state.white_castling > 0 && (state.white_castling & 2)) put('Q');
  if (state.black_castling > 0 && (state.black_castling & 1)) put('k');
  if (state.black_castling > 0 && (state.black_castling & 2)) put('q');
  if (state.ep_target) {
    put(' ');
    put(char('a' + file_of(state.ep_target)));
    put(char('1' + rank_of(state.ep_target)));
  }
  out[n] = 0;
}

bool append_position_learn_entry(FILE* log, SearchContext* context, int wtm, int value, PackedMove move, int draft) {
  char date[32], board[128];
  format_today_date(date, sizeof date);
  format_lesson_board(context, wtm, board, sizeof board);
  const bool written = std::fseek(log, 0, SEEK_END) == 0 &&
                       std::fprintf(log, "[White \"%s\"]\n[Black \"%s\"]\n[Date \"%s\"]\nsetboard %s\n{%d %d %d}\n",
                                    pgn_tags.white, pgn_tags.black, date, board, value, int(move), draft) > 0;
  return std::fflush(log) == 0 && written;
}

}  // namespace

PositionLesson compose_position_lesson(SearchContext* context, int wtm, int value, PackedMove move, int draft) {
  const u64 key = table_key(context, wtm);
  // Age 0: a lesson leaves its entry only to a search at least as deep.
  EntryWords words = compose_entry_words(key, value, draft, ENTRY_EXACT, 0, 0, move);
  return {words.w0, words.w1, key};
}

bool record_position_lesson(SearchContext* context, int wtm, int value, PackedMove move, int draft) {
  FILE* ring = book_files.position_lesson_stream;
  FILE* log = book_files.position_learning_log;
  if (!ring || !log) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  position learning file %s is not open; the lesson is not stored.\n",
                        ring ? "position.lrn" : "position.bin");
    return false;
  }
  // Both files or neither: the log entry goes first and is cut off again when
  // the ring does not take the lesson.
  const long log_length = stream_length(log);
  if (log_length < 0 || !append_position_learn_entry(log, context, wtm, value, move, draft)) {
    if (log_length >= 0) truncate_stream(log, log_length);
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  unable to write position learning file position.lrn; the lesson is not stored.\n");
    return false;
  }
  if (!write_lesson_to_ring(ring, compose_position_lesson(context, wtm, value, move, draft))) {
    truncate_stream(log, log_length);
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  unable to write position learning file position.bin; the lesson is not stored.\n");
    return false;
  }
  return true;
}

void store_position_lesson(SearchContext* context, int wtm, int previous_value, int value) {
  if (!(options.learn & POSITION_LEARNING) || !book_files.position_learning_log || !book_files.position_lesson_stream)
    return;
  if (previous_value < -200 || value > previous_value - 33 || game.moves_since_book > 10) return;
  write_output_masked(DISPLAY_GENERAL, "learning position, wtm=%d  value=%d\n", wtm, value);
  const PrincipalLine& line = context->pv[0];
  const PackedMove move = line.pathl >= 1 ? line.path[1] : 0;
  record_position_lesson(context, wtm, value, move, line.pathd * PLY_UNITS);
}

void store_lesson_by_hand(SearchContext* context, int wtm, int value) {
  options.learn |= POSITION_LEARNING;
  // Asked for by hand, so a lesson that cannot be kept is said.
  if (!book_files.position_lesson_stream || !book_files.position_learning_log) {
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  position learning file %s is not open; the lesson is not stored.\n",
                        book_files.position_lesson_stream ? "position.lrn" : "position.bin");
    return;
  }
  PrincipalLine& line = context->pv[0];
  const uint8_t depth = line.pathd;
  const u32 move = line.path[1];
  const int moves_since_book = game.moves_since_book;
  line.pathd = 55;
  line.path[1] = 0;
  game.moves_since_book = 0;
  store_position_lesson(context, wtm, std::max(value + 100, 0), value);
  line.pathd = depth;
  line.path[1] = move;
  game.moves_since_book = moves_since_book;
}

int count_position_lessons() {
  // A failed read leaves the header untouched, so the answer is then 0.
  RingHeader header = {0, -1};
  if (book_files.position_lesson_stream) read_ring_header(book_files.position_lesson_stream, &header);
  return header.count;
}

void load_position_lessons() {
  FILE* ring = book_files.position_lesson_stream;
  if (!(options.learn & POSITION_LEARNING) || !ring || game.target_time < 100 || game.moves_since_book >= 10) return;
  RingHeader header;
  if (!read_ring_header(ring, &header) || std::fseek(ring, POSITION_HEADER_BYTES, SEEK_SET) != 0) return;
  constexpr int CHUNK = 256;
  uint8_t bytes[CHUNK * POSITION_LESSON_BYTES];
  int skipped = 0;
  for (int done = 0; done < header.count;) {
    const int n = std::min(CHUNK, header.count - done);
    if (std::fread(bytes, POSITION_LESSON_BYTES, size_t(n), ring) != size_t(n)) break;
    for (int i = 0; i < n; i++) {
      const uint8_t* record = bytes + i * POSITION_LESSON_BYTES;
      const uint32_t w0 = get_le32(record), w1 = get_le32(record + 4);
      if (!lesson_words_possible(w0, w1)) {
        skipped++;
        continue;
      }
      put_depth_preferred_entry(get_le64(record + 8), w0, w1);
    }
    done += n;
  }
  // Lessons are loaded before every search: the damage is told once, not each time.
  static int skipped_reported = 0;
  if (skipped && skipped != skipped_reported)
    write_output_masked(DISPLAY_ALWAYS, "ERROR.  %d damaged lessons in position.bin skipped.\n", skipped);
  skipped_reported = skipped;
}
