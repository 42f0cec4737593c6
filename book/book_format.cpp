/*
 * Reads and rewrites book files in a fixed little-endian layout: an index of 4-byte offsets, then
 * clusters that each hold a 4-byte count and its move records, then a 4-byte version word at the
 * end. A lookup goes from the top bits of the key to an index entry, to a cluster, to the records
 * of one position, checking each offset and count against the file length. The file offset of each
 * record found is kept, so that write_book_position can put changed records back in place.
 */
#include "book/book_format.h"

#include <cstdlib>
#include <cstring>

#include "board/make_move.h"
#include "board/output.h"
#include "core/state.h"
#include "platform/file_identity.h"

namespace {

constexpr int READ_CHUNK_RECORDS = 256;

// One message per damaged file, not one per probe.
FileIdentity last_damaged_book = {0, 0, 0};

// Always returns false, so a reader can report and fail in one statement. An inode of 0 identifies
// no file, so in that case the message is printed each time.
bool report_damaged_book(FILE* book) {
  FileIdentity identity = {0, 0, 0};
  identify_open_file(fileno(book), &identity);
  if (!same_unchanged_file(identity, last_damaged_book) || identity.inode == 0) {
    write_output_masked(DISPLAY_ALWAYS,
                        "ERROR.  book file is damaged, truncated or not a book; its positions are out of book.\n");
    last_damaged_book = identity;
  }
  return false;
}

long file_length(FILE* book) {
  if (std::fseek(book, 0, SEEK_END) != 0) return -1;
  return std::ftell(book);
}

// Seeks from the start on each call, so it does not matter where file_length or an earlier read
// left the stream.
bool read_at(FILE* book, long offset, void* out, size_t bytes) {
  return std::fseek(book, offset, SEEK_SET) == 0 && std::fread(out, 1, bytes, book) == bytes;
}

}  // namespace

// Shifting bytes out gives the same file on any host byte order: 0x01020304 is stored as 04 03 02
// 01.
void put_le32(uint8_t* out, u32 value) {
  for (int i = 0; i < 4; i++) out[i] = uint8_t(value >> (8 * i));
}

void put_le64(uint8_t* out, u64 value) {
  for (int i = 0; i < 8; i++) out[i] = uint8_t(value >> (8 * i));
}

u32 get_le32(const uint8_t* in) {
  u32 value = 0;
  for (int i = 3; i >= 0; i--) value = value << 8 | in[i];
  return value;
}

u64 get_le64(const uint8_t* in) {
  u64 value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | in[i];
  return value;
}

// The fields lie at offsets 0, 8, 12 and 16. The float is copied as its bit pattern, not
// converted, so decoding gives back exactly the same value.
void encode_book_move_record(const BookMoveRecord& record, uint8_t out[BOOK_MOVE_RECORD_BYTES]) {
  put_le64(out, record.key);
  put_le32(out + 8, record.status);
  u32 learn_bits;
  std::memcpy(&learn_bits, &record.learn_value, 4);
  put_le32(out + 12, learn_bits);
  put_le32(out + 16, u32(record.cap_score));
}

BookMoveRecord decode_book_move_record(const uint8_t in[BOOK_MOVE_RECORD_BYTES]) {
  BookMoveRecord record;
  record.key = get_le64(in);
  record.status = get_le32(in + 8);
  u32 learn_bits = get_le32(in + 12);
  std::memcpy(&record.learn_value, &learn_bits, 4);
  record.cap_score = int32_t(get_le32(in + 16));
  return record;
}

// The key needs the hash both before and after the move, so the move is really made on the context
// and then taken back. It has to be composed before retract_move, while the new hash is still in
// place.
u64 book_key_of_move(SearchContext* context, int ply, PackedMove move, int wtm) {
  u64 before = context->position.hash_key;
  apply_move(context, ply, move, wtm);
  u64 key = compose_book_key(before, context->position.hash_key, wtm);
  retract_move(context, ply, move, wtm);
  return key;
}

// Returns true only when at least one record is found. An absent position gives false silently, a
// damaged file false with a message.
bool read_book_position(FILE* book, u64 position_key, BookPosition* out) {
  out->count = 0;
  if (!book) return false;
  // The top 15 bits give a bucket from 0 to 32767, while a position is told by its top 16, so two
  // positions share each bucket: tops 0x0004 and 0x0005 both go to bucket 2.
  const int bucket = int(position_key >> 49);
  const long length = file_length(book);
  if (length < BOOK_INDEX_BYTES + 4) return report_damaged_book(book);
  uint8_t word[4];
  if (!read_at(book, 4L * bucket, word, 4)) return report_damaged_book(book);
  const long entry = long(int32_t(get_le32(word)));
  if (entry <= 0) return false;  // -1: no cluster for this bucket
  const long end_of_clusters = length - 4;
  if (entry < BOOK_INDEX_BYTES || entry + 4 > end_of_clusters) return report_damaged_book(book);
  if (!read_at(book, entry, word, 4)) return report_damaged_book(book);
  const long count = long(int32_t(get_le32(word)));
  // Dividing the space left, instead of multiplying the count from the file, avoids overflow on a
  // huge count.
  if (count < 0 || count > (end_of_clusters - entry - 4) / BOOK_MOVE_RECORD_BYTES) return report_damaged_book(book);

  // A cluster holds the whole bucket; only the records of this position (the
  // same top 16 key bits) are kept, so a long cluster never overruns the buffer.
  const u64 position_top = position_key >> 48;
  uint8_t chunk[READ_CHUNK_RECORDS * BOOK_MOVE_RECORD_BYTES];
  long offset = entry + 4;
  for (long done = 0; done < count;) {
    // A count of 600 is read as 256, 256 and 88 records, so the buffer size does not depend on the
    // file.
    long n = count - done < READ_CHUNK_RECORDS ? count - done : READ_CHUNK_RECORDS;
    if (!read_at(book, offset, chunk, size_t(n) * BOOK_MOVE_RECORD_BYTES)) return report_damaged_book(book);
    for (long i = 0; i < n; i++) {
      BookMoveRecord record = decode_book_move_record(chunk + i * BOOK_MOVE_RECORD_BYTES);
      // A record from another bucket means that the offset or the data is wrong, so the records
      // gathered so far are dropped too.
      if (book_bucket(record.key) != bucket) {
        out->count = 0;
        return report_damaged_book(book);
      }
      if ((record.key >> 48) == position_top && out->count < BOOK_CLUSTER_CAPACITY) {
        out->offsets[out->count] = offset + i * BOOK_MOVE_RECORD_BYTES;
        out->records[out->count++] = record;
      }
    }
    done += n;
    offset += n * BOOK_MOVE_RECORD_BYTES;
  }
  return out->count > 0;
}

// Rewrites records of unchanged size at their old offsets, so the index and counts stay valid. The
// position must come from read_book_position on this same book, opened for update. If a write
// fails, the records before it may already be changed.
bool write_book_position(FILE* book, const BookPosition& position) {
  uint8_t bytes[BOOK_MOVE_RECORD_BYTES];
  for (int i = 0; i < position.count; i++) {
    encode_book_move_record(position.records[i], bytes);
    if (std::fseek(book, position.offsets[i], SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, sizeof bytes, book) != sizeof bytes) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR!  write failed, disk probably full.\n");
      return false;
    }
  }
  return std::fflush(book) == 0;
}

// Returns 0 when the last four bytes cannot be read, which any minimum-version test then rejects.
int read_book_version_major(FILE* book) {
  uint8_t word[4];
  if (std::fseek(book, -4, SEEK_END) != 0 || std::fread(word, 1, 4, book) != 4) return 0;
  return int32_t(get_le32(word)) >> 16;
}

// Packs major and minor as read_book_version_major expects: "17.3" gives 17 * 65536 + 3 = 1114115,
// and shifting right by 16 gives 17 again. atoi stops at the dot; without one the minor is 0.
int32_t book_version_word() {
  const char* dot = std::strchr(version_text, '.');
  return int32_t(std::atoi(version_text) << 16 | (dot ? std::atoi(dot + 1) : 0));
}
