/*
 * Gives the book tests a decoder that does not use the engine's own book reader, a way to compute
 * the key a move should have, and short wrappers for files and the `book` command. The decoder
 * walks the index in bucket order and stops at the first fault, whereas the key computation
 * replays moves on the engine's shared context.
 */
#include "book_test_helpers.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "board/make_move.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "book/book_files.h"
#include "control/book_commands.h"
#include "core/state.h"
#include "test_support.h"

namespace {

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return v;
}

uint64_t le64(const std::string& bytes, size_t at) {
  return uint64_t(le32(bytes, at)) | uint64_t(le32(bytes, at + 4)) << 32;
}

}  // namespace

DecodedBook decode_book_bytes(const std::string& bytes) {
  DecodedBook book;
  const size_t index_bytes = 4 * 32768;
  if (bytes.size() < index_bytes + 4) {
    book.fault = "shorter than index and version word";
    return book;
  }
  book.version = int32_t(le32(bytes, bytes.size() - 4));
  size_t expected_offset = index_bytes;
  int previous_bucket = -1;
  for (int b = 0; b < 32768; b++) {
    int32_t entry = int32_t(le32(bytes, size_t(4 * b)));
    book.index.push_back(entry);
    if (entry == -1) continue;
    // Clusters must be packed in bucket order without gaps. If the first one, at 131072, holds two
    // records, the next must start at 131072 + 4 + 40 = 131116. Negative entries other than -1
    // become huge as size_t and fail here too.
    if (b <= previous_bucket || size_t(entry) != expected_offset) {
      book.fault = "cluster of bucket " + std::to_string(b) + " out of place";
      return book;
    }
    previous_bucket = b;
    // This read stays inside the file, since expected_offset never passes the start of the version
    // word.
    uint32_t count = le32(bytes, size_t(entry));
    std::vector<DecodedRecord>& records = book.clusters[b];
    size_t at = size_t(entry) + 4;
    if (at + 20 * size_t(count) > bytes.size() - 4) {
      book.fault = "cluster runs past the end";
      return book;
    }
    for (uint32_t i = 0; i < count; i++, at += 20) {
      DecodedRecord r;
      r.key = le64(bytes, at);
      r.status = le32(bytes, at + 8);
      uint32_t learn_bits = le32(bytes, at + 12);
      std::memcpy(&r.learn_value, &learn_bits, 4);
      r.cap_score = int32_t(le32(bytes, at + 16));
      // Keys must rise strictly, so a duplicate key is a fault as well.
      if (int(r.key >> 49) != b || (!records.empty() && records.back().key >= r.key)) {
        book.fault = "record out of its bucket or order";
        return book;
      }
      records.push_back(r);
    }
    expected_offset = at;
  }
  if (expected_offset != bytes.size() - 4) {
    book.fault = "bytes between the last cluster and the version word";
    return book;
  }
  // Reached only when every check held; after a fault the flag stays false and the parts decoded
  // so far remain in the result.
  book.well_formed = true;
  return book;
}

// Returns 0 for an empty list or a move that does not parse.
uint64_t expected_book_key(const std::vector<std::string>& moves) {
  SearchContext* context = prepare_engine_for_tests();
  context->ply_state[1] = context->ply_state[0];
  int wtm = WHITE;
  uint64_t key = 0;
  for (const std::string& san : moves) {
    PackedMove move = parse_move_algebraic(context, san.c_str(), 1, wtm, 1, 0);
    if (!move) return 0;
    uint64_t before = context->position.hash_key;
    apply_move(context, 1, move, wtm);
    // apply_move leaves the new state at ply 2; copying it back lets each move be played from ply
    // 1.
    context->ply_state[1] = context->ply_state[2];
    const uint64_t top = 0xFFFF000000000000ull;
    // wtm must still be the mover here, so it flips only afterwards.
    key = (before & top) | ((context->position.hash_key ^ side_keys[wtm]) & ~top);
    wtm ^= 1;
  }
  prepare_engine_for_tests();
  return key;
}

// The result points into `book` and is valid only while that book exists unchanged.
const DecodedRecord* find_record(const DecodedBook& book, uint64_t key) {
  auto cluster = book.clusters.find(int(key >> 49));
  if (cluster == book.clusters.end()) return nullptr;
  for (const DecodedRecord& r : cluster->second)
    if (r.key == key) return &r;
  return nullptr;
}

void write_text_file(const std::string& path, const std::string& text) {
  // Binary mode keeps every byte as given, which damaged books need, and the temporary stream
  // closes at the end of the statement, so the file can be read at once.
  std::ofstream(path, std::ios::binary) << text;
}

std::string run_book_line(const std::string& line) {
  prepare_engine_for_tests();
  return run_command_handler(command_book, line.c_str());
}

void close_main_book() {
  if (book_files.main_book_stream) std::fclose(book_files.main_book_stream);
  // Nulling the pointer makes a second call do nothing instead of closing the stream twice.
  book_files.main_book_stream = nullptr;
}
