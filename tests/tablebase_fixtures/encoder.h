// Writes the compressed table format from raw table bytes (a test tool: the
// engine only reads this format).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tablebases/decoder.h"

// Everything a compressed file holds, before it is laid out in bytes.
struct CompressedLayout {
  std::vector<std::vector<unsigned char>> stored_blocks;  // as they stand in the file
  uint32_t last_block_length = 0;                         // decoded length of the last block
  std::array<uint32_t, TB_DISTANCE_COUNT> distances{};
  std::vector<uint8_t> code_lengths = std::vector<uint8_t>(TB_BLOCK_SYMBOLS, 0);  // of the block code
};

// Compresses `raw` block by block; blocks that do not shrink are stored as they are.
// Returns "" or why the data cannot be written in this format.
std::string encode_compressed_table(const std::vector<unsigned char>& raw, CompressedLayout& layout);

// Lays a layout out as file bytes: header, checksum, blocks.
std::string assemble_compressed_file(const CompressedLayout& layout, std::vector<unsigned char>& file);

// Both steps; writes `path`.
std::string write_compressed_table(const std::vector<unsigned char>& raw, const std::string& path);

// The code-length stream of `lengths` as the header holds it (two-level form
// above 128 lengths), appended to a byte stream that starts on a byte boundary.
void append_code_lengths(const std::vector<uint8_t>& lengths, std::vector<unsigned char>& bytes);

// Code lengths of at most `limit` bits for the given symbol frequencies.
std::vector<uint8_t> compute_huffman_lengths(const std::vector<uint64_t>& frequencies, int limit);
