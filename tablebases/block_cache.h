// The block cache shared by all search threads: whole decoded blocks of 8192
// bytes of table files, found through 32 hash chains per table side and kept on
// one least-recently-used list, and the reading of one entry's value.
#pragma once

#include <cstdint>
#include <string>

#include "tablebases/decoder.h"

// No information about the position.
constexpr int TB_NO_VALUE = 32767;

// Each cache entry takes a node and a block buffer out of the cache memory.
constexpr uint64_t CACHE_ENTRY_SIZE = 8260;
constexpr uint64_t CACHE_BUFFER_SIZE = TB_BLOCK_BYTES + TB_BLOCK_SLACK;
constexpr uint32_t CACHE_NO_NODE = UINT32_MAX;

// Links are node numbers, so a node fits in the room the layout gives it.
struct CacheNode {
  int32_t table;
  int32_t side;
  uint32_t block;
  uint32_t valid_bytes;  // bytes of the block the file holds
  uint32_t lru_next;     // toward the least recently used; for a free node, the next free one
  uint32_t lru_prev;
  uint32_t chain_next;
  uint32_t chain_prev;
};
static_assert(sizeof(CacheNode) <= CACHE_ENTRY_SIZE - CACHE_BUFFER_SIZE, "a node and its buffer fit in one entry");

extern uint64_t cache_entries;

// Hands the cache a memory area; 0 when it is too small to be on. Forgets every
// cached block and closes every table file.
int set_tablebase_cache(void* memory, uint64_t size);
void reset_block_cache();
void close_table_files();

// Registration tells the cache which file serves a table side's sub-file;
// `info` is null for a raw file (the cache takes it over).
void attach_table_file(int table_id, int side, int sub_file, const std::string& name, CompressedFileInfo* info,
                       uint32_t table_flags, uint64_t entry_count);
// Forgets every attached file (closing them) before a new registration.
void forget_table_files();
// A sub-file is usable when attached and not dropped after a failed read.
bool table_file_usable(int table_id, int side, int sub_file);

// The byte as -128..127, or TB_NO_VALUE.
int read_table_byte(int table_id, int side, uint32_t block, uint32_t position);
// The entry's value: 0 draw, 32641..32766 and -32641..-32766 wins and losses by
// distance, 16-bit entries as they stand, or TB_NO_VALUE.
int read_tablebase_value(int table_id, int side, uint64_t entry);
