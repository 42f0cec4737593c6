// Book tests' common parts: an independent reader of the book file layout,
// the key a move should have, and a build run through the `book` command.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DecodedRecord {
  uint64_t key;
  uint32_t status;
  float learn_value;
  int32_t cap_score;
};

struct DecodedBook {
  bool well_formed = false;
  std::string fault;  // why it is not well formed
  std::vector<int32_t> index;
  std::map<int, std::vector<DecodedRecord>> clusters;  // by bucket
  int32_t version = 0;
};

// Reads the file by the documented layout alone: a 32768-entry index of i32,
// clusters of an i32 count and 20-byte records, an i32 version word.
DecodedBook decode_book_bytes(const std::string& bytes);

// The key of the last of `moves` (SAN, from the standard start): the top 16
// bits of the position key before it, the low 48 of the key after it XOR the
// mover's side key.
uint64_t expected_book_key(const std::vector<std::string>& moves);

// The record with `key` in the decoded book, nullptr when absent.
const DecodedRecord* find_record(const DecodedBook& book, uint64_t key);

// Writes `pgn` into directory/name and runs `line` through the book command
// handler; returns what it printed.
std::string run_book_line(const std::string& line);
void write_text_file(const std::string& path, const std::string& text);

// Closes whatever book the last build left open as the main book.
void close_main_book();
