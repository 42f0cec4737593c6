// Lock order: at most one bucket lock, then lru_lock; a side's file_lock only
// with neither held; pool_lock alone or inside file_lock. Decoding runs outside
// every lock.
#include "tablebases/block_cache.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstring>

#include "platform/spin_lock.h"

namespace {

constexpr int TABLE_COUNT = 376;
constexpr int SUB_FILES = 18;
constexpr uint32_t BUCKETS = 32;
constexpr uint32_t FLAG_SAME_MATERIAL = 1;
constexpr uint32_t FLAG_WIDE_ENTRIES = 2;
constexpr uint32_t FLAG_SPLIT = 4;
constexpr int BLOCKS_PER_SUB_FILE_BITS = 18;  // 2^31 bytes

// kppkp with Black to move holds seven losses one step longer than a byte can say.
constexpr int KPPKP_TABLE = 36;
constexpr std::array<uint64_t, 7> KPPKP_LONG_LOSSES = {56802428, 56811076, 56849992, 56858640,
                                                       59592489, 67775659, 71071628};

// The lock guards the head and the chain links of the nodes in this bucket.
struct CacheBucket {
  SpinLock lock;
  uint32_t head = CACHE_NO_NODE;
};

// A non-null info marks a compressed file and is owned here; null means raw blocks. The file is
// opened at its first read. usable is atomic because table_file_usable reads it without a lock.
struct SubFile {
  std::string name;
  CompressedFileInfo* info = nullptr;
  std::FILE* file = nullptr;
  std::atomic<bool> usable{false};
};

// file_lock guards the handles and their file positions. registered and entry_count are read
// without a lock, so registration must not overlap with lookups.
struct TableSideCache {
  SpinLock file_lock;
  bool registered = false;
  uint64_t entry_count = 0;
  std::array<SubFile, SUB_FILES> sub;
  std::array<CacheBucket, BUCKETS> buckets;
};

TableSideCache table_sides[TABLE_COUNT][2];
uint32_t table_flags[TABLE_COUNT];

// A node is in one of three states: on the free list, linked by lru_next alone; cached, in both
// the LRU list and one bucket chain; or held by a single thread that is evicting or loading it.
// Records and buffers lie in the memory given to set_tablebase_cache.
CacheNode* nodes = nullptr;
unsigned char* buffers = nullptr;
uint32_t lru_head = CACHE_NO_NODE;
uint32_t lru_tail = CACHE_NO_NODE;
uint32_t free_nodes = CACHE_NO_NODE;
SpinLock lru_lock;

unsigned char* node_data(uint32_t n) { return buffers + uint64_t(n) * CACHE_BUFFER_SIZE; }

// The caller holds lru_lock. The node's own links stay stale until it is pushed again.
void unlink_lru(uint32_t n) {
  CacheNode& node = nodes[n];
  if (node.lru_prev != CACHE_NO_NODE) nodes[node.lru_prev].lru_next = node.lru_next;
  else lru_head = node.lru_next;
  if (node.lru_next != CACHE_NO_NODE) nodes[node.lru_next].lru_prev = node.lru_prev;
  else lru_tail = node.lru_prev;
}

void push_lru_front(uint32_t n) {
  nodes[n].lru_prev = CACHE_NO_NODE;
  nodes[n].lru_next = lru_head;
  if (lru_head != CACHE_NO_NODE) nodes[lru_head].lru_prev = n;
  else lru_tail = n;
  lru_head = n;
}

void unlink_chain(CacheBucket& bucket, uint32_t n) {
  CacheNode& node = nodes[n];
  if (node.chain_prev != CACHE_NO_NODE) nodes[node.chain_prev].chain_next = node.chain_next;
  else bucket.head = node.chain_next;
  if (node.chain_next != CACHE_NO_NODE) nodes[node.chain_next].chain_prev = node.chain_prev;
}

void push_chain_front(CacheBucket& bucket, uint32_t n) {
  nodes[n].chain_prev = CACHE_NO_NODE;
  nodes[n].chain_next = bucket.head;
  if (bucket.head != CACHE_NO_NODE) nodes[bucket.head].chain_prev = n;
  bucket.head = n;
}

// Bytes are signed. Positions from valid_bytes on, as in a short last block, have no value.
int read_node_byte(uint32_t n, uint32_t position) {
  if (position >= nodes[n].valid_bytes) return TB_NO_VALUE;
  return static_cast<int8_t>(node_data(n)[position]);
}

// A free node, or the least recently used one taken out of its chain.
uint32_t take_node() {
  for (;;) {
    acquire_lock(lru_lock);
    if (free_nodes != CACHE_NO_NODE) {
      uint32_t n = free_nodes;
      free_nodes = nodes[n].lru_next;
      release_lock(lru_lock);
      return n;
    }
    uint32_t n = lru_tail;
    if (n == CACHE_NO_NODE) {
      // Every node is being loaded by another thread: one is free again soon.
      release_lock(lru_lock);
      __builtin_ia32_pause();
      continue;
    }
    // The lock order puts the bucket first, so the node's place is noted, lru_lock is dropped and
    // both locks are then taken in order. The node may be used or refilled in that gap, hence the
    // second look.
    int table = nodes[n].table, side = nodes[n].side;
    uint32_t bucket_number = nodes[n].block % BUCKETS;
    release_lock(lru_lock);
    CacheBucket& bucket = table_sides[table][side].buckets[bucket_number];
    acquire_lock(bucket.lock);
    acquire_lock(lru_lock);
    // Only a node still at the tail may be read: one taken meanwhile is being refilled.
    if (lru_tail != n || nodes[n].table != table || nodes[n].side != side ||
        nodes[n].block % BUCKETS != bucket_number) {
      release_lock(lru_lock);
      release_lock(bucket.lock);
      continue;
    }
    unlink_lru(n);
    release_lock(lru_lock);
    // The bucket lock is still held, so no lookup can find the node while it is out of the LRU
    // list but in the chain.
    unlink_chain(bucket, n);
    release_lock(bucket.lock);
    return n;
  }
}

// no_buffer is a passing shortage and leaves the file usable; failed makes read_table_byte drop
// the file.
enum class LoadResult { loaded, failed, no_buffer };

LoadResult load_block(TableSideCache& side_cache, bool split, uint32_t block, uint32_t n) {
  // In a split table, block 600000 is block 75712 of sub-file 2, since 600000 = 2 * 262144 +
  // 75712.
  const int k = split ? static_cast<int>(block >> BLOCKS_PER_SUB_FILE_BITS) : 0;
  const uint32_t local_block = split ? block & ((1u << BLOCKS_PER_SUB_FILE_BITS) - 1) : block;
  if (k >= SUB_FILES) return LoadResult::failed;
  SubFile& sub = side_cache.sub[k];
  acquire_lock(side_cache.file_lock);
  if (sub.file == nullptr) {
    if (!sub.usable.load(std::memory_order_relaxed)) {
      release_lock(side_cache.file_lock);
      return LoadResult::failed;
    }
    sub.file = std::fopen(sub.name.c_str(), "rb");
    if (sub.file == nullptr) {
      // Out of file handles, perhaps: every table file is closed once and the open tried again.
      release_lock(side_cache.file_lock);
      // This takes the file_lock of each side, ours included, so ours has to be released first.
      // Another thread may open the file in the gap, hence the test before the second fopen.
      close_table_files();
      acquire_lock(side_cache.file_lock);
      if (sub.file == nullptr) sub.file = std::fopen(sub.name.c_str(), "rb");
      if (sub.file == nullptr) {
        release_lock(side_cache.file_lock);
        return LoadResult::failed;
      }
    }
  }
  unsigned char* data = node_data(n);
  if (sub.info != nullptr) {
    int slot = 0;
    DecodeBuffer* buffer = take_decode_buffer(&slot);
    if (buffer == nullptr) {
      release_lock(side_cache.file_lock);
      return LoadResult::no_buffer;
    }
    init_decode_buffer(buffer, data);
    // The fetch needs file_lock because threads share the handle and its position; the expansion
    // does not use the handle and runs after the release.
    int error = fetch_compressed_block(buffer, sub.info, sub.file, local_block);
    release_lock(side_cache.file_lock);
    if (error == 0) error = expand_block(buffer, sub.info, buffer->target_length);
    // Has to be read before the buffer returns to the pool, where another thread may take it.
    nodes[n].valid_bytes = buffer->target_length;
    return_decode_buffer(slot, buffer);
    return error == 0 ? LoadResult::loaded : LoadResult::failed;
  }
  // Multiplied in 64 bits: with 8192 bytes a block, the offset outgrows 32 bits from block 524288
  // on.
  if (fseeko(sub.file, static_cast<off_t>(uint64_t(local_block) * TB_BLOCK_BYTES), SEEK_SET) != 0) {
    release_lock(side_cache.file_lock);
    return LoadResult::failed;
  }
  // A short read without an error is the end of the file and counts as loaded: after 5000 bytes,
  // positions from 5000 on answer TB_NO_VALUE.
  size_t got = std::fread(data, 1, TB_BLOCK_BYTES, sub.file);
  bool failed = got < size_t(TB_BLOCK_BYTES) && std::ferror(sub.file);
  if (failed) std::clearerr(sub.file);
  release_lock(side_cache.file_lock);
  // The last block of a file is short; what it lacks is no information, never
  // the bytes of the block read before.
  std::memset(data + got, 0, TB_BLOCK_BYTES - got);
  nodes[n].valid_bytes = static_cast<uint32_t>(got);
  return failed ? LoadResult::failed : LoadResult::loaded;
}

// With the same material on both sides, both sides to move are looked up under side 0.
uint32_t table_side_for(int table_id, int side) { return (table_flags[table_id] & FLAG_SAME_MATERIAL) ? 0 : side; }

}  // namespace

uint64_t cache_entries = 0;

// Only the handles go: cached blocks stay valid, and load_block reopens a file on demand. The
// caller must not hold a file_lock.
void close_table_files() {
  for (auto& table : table_sides) {
    for (TableSideCache& side_cache : table) {
      acquire_lock(side_cache.file_lock);
      for (SubFile& sub : side_cache.sub) {
        if (sub.file != nullptr) std::fclose(sub.file);
        sub.file = nullptr;
      }
      release_lock(side_cache.file_lock);
    }
  }
}

// Takes neither bucket locks nor lru_lock, so no lookup may be running. With 3 entries the free
// list becomes 0, 1, 2.
void reset_block_cache() {
  for (auto& table : table_sides)
    for (TableSideCache& side_cache : table)
      for (CacheBucket& bucket : side_cache.buckets) bucket.head = CACHE_NO_NODE;
  lru_head = lru_tail = free_nodes = CACHE_NO_NODE;
  if (cache_entries == 0) return;
  close_table_files();
  for (uint32_t n = 0; n < cache_entries; ++n) {
    nodes[n] = CacheNode{0, 0, 0, 0, CACHE_NO_NODE, CACHE_NO_NODE, CACHE_NO_NODE, CACHE_NO_NODE};
    nodes[n].lru_next = n + 1 < cache_entries ? n + 1 : CACHE_NO_NODE;
  }
  free_nodes = 0;
}

int set_tablebase_cache(void* memory, uint64_t size) {
  close_table_files();
  lru_head = lru_tail = free_nodes = CACHE_NO_NODE;
  // With zero entries read_tablebase_value answers before it touches a bucket or a node.
  if (memory == nullptr || size < 32) {
    cache_entries = 0;
    nodes = nullptr;
    buffers = nullptr;
    return 0;
  }
  // Capped so that no node index equals CACHE_NO_NODE. The node records fill the front of the
  // memory and the data buffers follow; the memory stays the caller's and must outlast its use
  // here.
  cache_entries = std::min<uint64_t>(size / CACHE_ENTRY_SIZE, CACHE_NO_NODE - 1);
  nodes = static_cast<CacheNode*>(memory);
  buffers = static_cast<unsigned char*>(memory) + cache_entries * (CACHE_ENTRY_SIZE - CACHE_BUFFER_SIZE);
  reset_block_cache();
  return 1;
}

// Takes over info and frees the one it replaces. The flags belong to the whole table, so the last
// call for either side sets them for both.
void attach_table_file(int table_id, int side, int sub_file, const std::string& name, CompressedFileInfo* info,
                       uint32_t flags, uint64_t entry_count) {
  TableSideCache& side_cache = table_sides[table_id][side];
  SubFile& sub = side_cache.sub[sub_file];
  free_compressed_info(sub.info);
  sub.name = name;
  sub.info = info;
  sub.usable.store(true, std::memory_order_relaxed);
  side_cache.registered = true;
  side_cache.entry_count = entry_count;
  table_flags[table_id] = flags;
}

void forget_table_files() {
  close_table_files();
  for (auto& table : table_sides) {
    for (TableSideCache& side_cache : table) {
      for (SubFile& sub : side_cache.sub) {
        free_compressed_info(sub.info);
        sub.info = nullptr;
        sub.name.clear();
        sub.usable.store(false, std::memory_order_relaxed);
      }
      side_cache.registered = false;
      side_cache.entry_count = 0;
    }
  }
  // No node may answer for a file of the old registration.
  reset_block_cache();
}

bool table_file_usable(int table_id, int side, int sub_file) {
  if (table_id < 1 || table_id >= TABLE_COUNT || side < 0 || side > 1 || sub_file < 0 || sub_file >= SUB_FILES)
    return false;
  return table_sides[table_id][table_side_for(table_id, side)].sub[sub_file].usable.load(std::memory_order_relaxed);
}

// On a hit the bucket lock is held until the byte is read, since take_node needs that lock to
// evict the node. A miss loads with the lock released, so two threads may each load the same
// block; both copies enter the chain and the one nearer the front answers.
int read_table_byte(int table_id, int side, uint32_t block, uint32_t position) {
  TableSideCache& side_cache = table_sides[table_id][side];
  CacheBucket& bucket = side_cache.buckets[block % BUCKETS];
  acquire_lock(bucket.lock);
  for (uint32_t n = bucket.head; n != CACHE_NO_NODE; n = nodes[n].chain_next) {
    if (nodes[n].block != block) continue;
    acquire_lock(lru_lock);
    if (lru_head != n) {
      unlink_lru(n);
      push_lru_front(n);
    }
    release_lock(lru_lock);
    if (bucket.head != n) {
      unlink_chain(bucket, n);
      push_chain_front(bucket, n);
    }
    int value = read_node_byte(n, position);
    release_lock(bucket.lock);
    return value;
  }
  release_lock(bucket.lock);

  uint32_t n = take_node();
  nodes[n].table = table_id;
  nodes[n].side = side;
  nodes[n].block = block;
  LoadResult result = load_block(side_cache, (table_flags[table_id] & FLAG_SPLIT) != 0, block, n);
  if (result != LoadResult::loaded) {
    acquire_lock(lru_lock);
    // A file that cannot be read is dropped for the rest of the registration.
    if (result == LoadResult::failed) {
      int k = (table_flags[table_id] & FLAG_SPLIT) ? static_cast<int>(block >> BLOCKS_PER_SUB_FILE_BITS) : 0;
      if (k < SUB_FILES) side_cache.sub[k].usable.store(false, std::memory_order_relaxed);
    }
    nodes[n].lru_next = free_nodes;
    free_nodes = n;
    release_lock(lru_lock);
    return TB_NO_VALUE;
  }
  // The node enters both lists under both locks, and its byte is read before they are released,
  // because from then on another thread may evict it.
  acquire_lock(bucket.lock);
  acquire_lock(lru_lock);
  push_lru_front(n);
  push_chain_front(bucket, n);
  int value = read_node_byte(n, position);
  release_lock(lru_lock);
  release_lock(bucket.lock);
  return value;
}

int read_tablebase_value(int table_id, int side, uint64_t entry) {
  if (table_id < 1 || table_id >= TABLE_COUNT || side < 0 || side > 1) return TB_NO_VALUE;
  side = static_cast<int>(table_side_for(table_id, side));
  const TableSideCache& side_cache = table_sides[table_id][side];
  if (cache_entries == 0 || !side_cache.registered) return TB_NO_VALUE;
  // An entry no file of the table holds says nothing, and costs the file nothing.
  if (entry >= side_cache.entry_count) return TB_NO_VALUE;
  if (table_flags[table_id] & FLAG_WIDE_ENTRIES) {
    // Two bytes an entry make 4096 entries a block: entry 5000 is in block 1 at byte 904 * 2 =
    // 1808.
    uint32_t block = static_cast<uint32_t>(entry >> 12);
    uint32_t at = static_cast<uint32_t>(entry & 4095) * 2;
    int low = read_table_byte(table_id, side, block, at);
    if (low == TB_NO_VALUE) return TB_NO_VALUE;
    int high = read_table_byte(table_id, side, block, at + 1);
    if (high == TB_NO_VALUE) return TB_NO_VALUE;
    // The low byte comes back signed, so the mask undoes that: high -1 and low -2 give -256 + 254
    // = -2.
    return high * 256 + (low & 255);
  }
  if (table_id == KPPKP_TABLE && side == 1)
    for (uint64_t long_loss : KPPKP_LONG_LOSSES)
      if (entry == long_loss) return -32639;
  // Entry 20000 lies in block 2 at byte 3616.
  int b = read_table_byte(table_id, side, static_cast<uint32_t>(entry >> 13), static_cast<uint32_t>(entry & 8191));
  // Zero passes through unchanged. Bytes 1 to 126 become 32641 to 32766, and -1 to -126 become
  // -32641 to -32766. The bytes -128 and -127 add one more step to each scale, 32640 and -32640,
  // which the long losses above extend to -32639.
  if (b == TB_NO_VALUE || b == 0) return b;
  if (b == 127) return TB_NO_VALUE;
  if (b == -128) return 32640;
  if (b == -127) return -32640;
  return b > 0 ? b + 32640 : b - 32640;
}
