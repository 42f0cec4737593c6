// Compressed table files: the header record and the decoder of one block.
// A compressed file cuts a table into blocks of 8192 bytes, each coded alone
// with one Huffman code over 256 literals and 768 match symbols that may copy
// from 24 distances fixed for the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/spin_lock.h"

// Error codes are location * 256 + kind; 0 is success.
constexpr int TB_ERROR_READ = 2;
constexpr int TB_ERROR_MEMORY = 5;
constexpr int TB_ERROR_DATA = 6;
constexpr int TB_ERROR_USAGE = 7;
constexpr int error_kind(int code) { return code & 0xff; }

constexpr int TB_BLOCK_BYTES = 8192;
// Room after a decoded block: the decoder never needs it, but the cache's
// buffers keep the size the file format was made for.
constexpr int TB_BLOCK_SLACK = 36;
constexpr int TB_DISTANCE_COUNT = 24;
constexpr int TB_BLOCK_CODE_BITS = 13;
constexpr int TB_BLOCK_SYMBOLS = 1024;
constexpr int TB_BLOCK_TABLE_SIZE = (1 << TB_BLOCK_CODE_BITS) + 2 * TB_BLOCK_SYMBOLS;
constexpr uint32_t TB_FORMAT_WORD = 0x4001F5;
constexpr int TB_HEADER_FIXED_BYTES = 80;

// The banner every compressed table file begins with, compared whole.
constexpr int TB_SIGNATURE_BYTES = 64;
extern const std::array<unsigned char, TB_SIGNATURE_BYTES> TB_SIGNATURE;

struct CompressedFileInfo {
  std::array<int16_t, TB_BLOCK_TABLE_SIZE> decode_table;
  std::array<uint32_t, TB_DISTANCE_COUNT> distances;
  std::vector<uint32_t> group_base;   // offset of block 16g; then the end of the last block
  std::vector<uint16_t> block_delta;  // one per block boundary, 0..N
  uint32_t block_size;
  uint32_t last_block_length;
  uint32_t block_count;
};

constexpr uint32_t DECODE_BUFFER_TAG = 0x79A3F29D;
// The bit reader looks up to four bytes past the last bit it uses.
constexpr int DECODE_INPUT_SLACK = 8;

struct DecodeBuffer {
  uint32_t tag;
  unsigned char* output;  // TB_BLOCK_BYTES + TB_BLOCK_SLACK bytes
  uint32_t target_length;
  uint32_t write_pos;
  uint32_t input_length;
  uint32_t read_pos;
  uint32_t bit_window;
  int32_t bit_count;
  uint32_t copy_distance;
  uint32_t copy_pending;
  bool started;
  std::array<unsigned char, TB_BLOCK_BYTES + DECODE_INPUT_SLACK> input;
};

// One buffer per thread that can decode at once.
constexpr int DECODE_POOL_SIZE = 1024;
extern std::array<DecodeBuffer*, DECODE_POOL_SIZE> decode_pool;
extern SpinLock pool_lock;

// Bytes of decode buffers and header records made since the last registration.
extern uint64_t tb_memory_used;

uint32_t compute_checksum(const unsigned char* bytes, size_t length);

int allocate_decode_buffer(DecodeBuffer** slot);
int init_decode_buffer(DecodeBuffer* buffer, unsigned char* output);
// Fills every empty pool slot; frees every buffer.
int fill_decode_pool();
void free_decode_pool();
// Takes a buffer out of the pool (its slot through `slot`); null when none.
DecodeBuffer* take_decode_buffer(int* slot);
void return_decode_buffer(int slot, DecodeBuffer* buffer);

// Reads the header of an open file (positioned anywhere) into a new record.
int load_compressed_header(CompressedFileInfo** out, std::FILE* file);
void free_compressed_info(CompressedFileInfo* info);

uint64_t locate_block(const CompressedFileInfo& info, uint32_t block);
int fetch_compressed_block(DecodeBuffer* buffer, const CompressedFileInfo* info, std::FILE* file, uint32_t block);
// Decodes the fetched block until `position` bytes of it stand in the output.
int expand_block(DecodeBuffer* buffer, const CompressedFileInfo* info, uint32_t position);

// The pieces of the header reader, open for the tests and the encoder's checks.
struct BitReader {
  const unsigned char* bytes;
  uint32_t length;
  uint32_t pos;
  uint32_t window;
  int32_t count;
};
void start_bit_reader(BitReader& reader, const unsigned char* bytes, uint32_t length);
uint32_t take_bits(BitReader& reader, int k);
// True when the reader has used bits past the end of its bytes.
bool bit_reader_overran(const BitReader& reader);
int read_code_lengths(BitReader& reader, uint8_t* lengths, int n);
int build_decode_table(int16_t* table, const uint8_t* lengths, int n, int direct_bits);
