/*
 * Reads compressed table files and expands their blocks. load_compressed_header checks a header
 * and turns it into a record of block offsets, match distances and a decode table;
 * fetch_compressed_block then brings one block's stored bytes into a DecodeBuffer, and
 * expand_block decodes them as far as asked. The buffer keeps the bit reader's state and any
 * half-done copy, so a later call goes on where the last one stopped. Buffers are lent out of
 * decode_pool, which threads share under pool_lock, and go back to the slot they came from.
 */
#include "tablebases/decoder.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The compressor's banner: 58 characters in nine words, CR LF, four NULs. The
// banner of the files in circulation is not known here, so only files written
// with this one (the project's own test tables) are read.
constexpr char SIGNATURE_TEXT[] = "Endgame tables DATACOMP v2.01 (c) 1991-1998 Gomrel Trusdel";
static_assert(sizeof(SIGNATURE_TEXT) - 1 == 58, "the banner line is 58 characters");

constexpr std::array<unsigned char, TB_SIGNATURE_BYTES> make_signature() {
  // Value initialization supplies the four closing NULs, so bytes 60 to 63 need no assignment.
  std::array<unsigned char, TB_SIGNATURE_BYTES> bytes{};
  for (int i = 0; i < 58; ++i) bytes[i] = static_cast<unsigned char>(SIGNATURE_TEXT[i]);
  bytes[58] = '\r';
  bytes[59] = '\n';
  return bytes;
}

// The polynomial is applied when the low bit is clear: the checksum is the
// CRC-32 register started at 0 over the complement of every byte.
constexpr std::array<uint32_t, 256> make_checksum_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Entry 255 comes out as 0 because its eight set bits just shift away, while entry 0 does not,
    // so leading zero bytes still change the checksum.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? c >> 1 : (c >> 1) ^ 0xEDB88320u;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> CHECKSUM_TABLE = make_checksum_table();

// Marks a slot not yet filled during a build. No real entry reaches it: the largest is symbol 1023
// with length 13, 1023 * 32 + 13 = 32749.
constexpr int16_t TABLE_UNSET = 0x7fff;
constexpr int LENGTH_CODE_BITS = 8;
constexpr int LENGTH_CODE_TABLE_SIZE = (1 << LENGTH_CODE_BITS) + 2 * 64;

// The location is different at each failing check, so the code tells which one refused: 40 * 256 +
// 6 = 10246 is location 40, kind 6.
int make_error(int location, int kind) { return location * 256 + kind; }

uint32_t read_be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Bytes past the end read as 0, which lets the reader look ahead of its input; bit_reader_overran
// tells afterwards whether such bits were really used.
unsigned char reader_byte(const BitReader& reader, uint32_t i) { return i < reader.length ? reader.bytes[i] : 0; }

// Up to 32 bits, in pieces the reader can take.
uint32_t take_wide_bits(BitReader& reader, int k) {
  if (k <= 16) return take_bits(reader, k);
  uint32_t high = take_bits(reader, k - 16);
  return (high << 16) | take_bits(reader, 16);
}

// The next direct_bits bits pick a slot. A non-negative entry is symbol * 32 + code length, so
// 2085 gives symbol 65 and uses 5 bits. A negative entry links to a pair of slots: each further
// bit picks one of the two until a bare symbol is reached.
int decode_symbol(BitReader& reader, const int16_t* table, int direct_bits) {
  int entry = table[reader.window >> (32 - direct_bits)];
  if (entry >= 0) {
    take_bits(reader, entry & 31);
    return entry >> 5;
  }
  take_bits(reader, direct_bits);
  while (entry < 0) entry = table[-entry + static_cast<int>(take_bits(reader, 1))];
  return entry;
}

// Bytes and length are not saved, since expand_block_bytes takes them again from the buffer's own
// input.
void save_reader(DecodeBuffer& buffer, const BitReader& reader) {
  buffer.read_pos = reader.pos;
  buffer.bit_window = reader.window;
  buffer.bit_count = reader.count;
}

// Copies forward byte by byte where source and target overlap, so a copy
// longer than its distance repeats the pattern.
void copy_match(unsigned char* output, uint32_t& write_pos, uint32_t distance, uint32_t length) {
  unsigned char* target = output + write_pos;
  const unsigned char* source = target - distance;
  if (distance >= length) {
    std::memcpy(target, source, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) target[i] = source[i];
  }
  write_pos += length;
}

int expand_block_bytes(const CompressedFileInfo& info, DecodeBuffer& buffer, uint32_t end) {
  // A block stored raw ends here too: fetch_compressed_block has already set write_pos to its full
  // length.
  if (buffer.write_pos >= end) return 0;
  BitReader reader;
  if (!buffer.started) {
    start_bit_reader(reader, buffer.input.data(), buffer.input_length);
    buffer.started = true;
  } else {
    reader = {buffer.input.data(), buffer.input_length, buffer.read_pos, buffer.bit_window, buffer.bit_count};
    // The bits of a match cut short by the previous call are already used up, so the rest of it
    // must be written before another symbol is read.
    if (buffer.copy_pending != 0) {
      uint32_t now = std::min(buffer.copy_pending, end - buffer.write_pos);
      copy_match(buffer.output, buffer.write_pos, buffer.copy_distance, now);
      buffer.copy_pending -= now;
    }
  }
  unsigned char* output = buffer.output;
  while (buffer.write_pos < end) {
    int symbol = decode_symbol(reader, info.decode_table.data(), TB_BLOCK_CODE_BITS);
    if (symbol < 256) {
      output[buffer.write_pos++] = static_cast<unsigned char>(symbol);
      continue;
    }
    // Match symbols carry a distance number and a length code. Symbol 300 gives t = 44, so
    // distances[1] and code 12, a length of 13.
    int t = symbol - 256;
    uint32_t distance = info.distances[t / 32];
    int code = t % 32;
    uint32_t length;
    if (code <= 14) {
      length = code + 1;
    } else {
      // Codes from 15 up add k extra bits: code 15 covers lengths 16 and 17, code 16 covers 18 to
      // 21. Code 31 needs 17 bits, one more than take_bits can give at once, hence the split.
      int k = code - 14;
      uint32_t v = k == 17 ? (take_bits(reader, 16) << 1) | take_bits(reader, 1) : take_bits(reader, k);
      length = (1u << k) + v + 14;
    }
    // A copy from before the block's first byte exists only in a damaged block.
    if (distance == 0 || distance > buffer.write_pos) {
      save_reader(buffer, reader);
      return make_error(40, TB_ERROR_DATA);
    }
    // A match may reach past the requested end. With 4 bytes of room and length 10, 4 are copied
    // now and 6 stay pending, so output is not written beyond end.
    uint32_t now = std::min(length, end - buffer.write_pos);
    copy_match(output, buffer.write_pos, distance, now);
    if (now < length) {
      buffer.copy_distance = distance;
      buffer.copy_pending = length - now;
    }
  }
  save_reader(buffer, reader);
  // A symbol stream that ran past its stored bytes is damaged.
  return bit_reader_overran(reader) ? make_error(41, TB_ERROR_DATA) : 0;
}

}  // namespace

const std::array<unsigned char, TB_SIGNATURE_BYTES> TB_SIGNATURE = make_signature();

// A null slot is either unfilled or has its buffer out with a thread. fill_decode_pool and
// free_decode_pool walk the slots without the lock, so they must run while no buffer is taken or
// returned.
std::array<DecodeBuffer*, DECODE_POOL_SIZE> decode_pool{};
SpinLock pool_lock;
uint64_t tb_memory_used = 0;

uint32_t compute_checksum(const unsigned char* bytes, size_t length) {
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ CHECKSUM_TABLE[(crc ^ bytes[i]) & 0xff];
  return crc;
}

// Loads four bytes, most significant first. From here on the window holds count + 16 unread bits
// at its top, with count between 1 and 16 after every call.
void start_bit_reader(BitReader& reader, const unsigned char* bytes, uint32_t length) {
  reader.bytes = bytes;
  reader.length = length;
  reader.window = 0;
  for (uint32_t i = 0; i < 4; ++i) reader.window = (reader.window << 8) | reader_byte(reader, i);
  reader.pos = 4;
  reader.count = 16;
}

// Takes the top k bits, k from 0 to 16; more would outrun the 16-bit refill, which is why
// take_wide_bits splits its request.
uint32_t take_bits(BitReader& reader, int k) {
  // Shifting a 32-bit value by 32 is undefined, so zero bits are answered separately.
  if (k == 0) return 0;
  uint32_t value = reader.window >> (32 - k);
  reader.window <<= k;
  reader.count -= k;
  if (reader.count <= 0) {
    uint32_t next = (uint32_t(reader_byte(reader, reader.pos)) << 8) | reader_byte(reader, reader.pos + 1);
    // The new 16 bits go right below the unread ones. After two takes of 10 bits count is -4, 12
    // bits are left, and a shift by 4 closes the gap.
    reader.window |= next << -reader.count;
    reader.pos += 2;
    reader.count += 16;
  }
  return value;
}

bool bit_reader_overran(const BitReader& reader) {
  // Bits still in the window were loaded but not used, so they are subtracted. Right after the
  // start this gives 4 * 8 - 32 = 0, whatever the length.
  uint64_t used = uint64_t(reader.pos) * 8 - uint64_t(reader.count + 16);
  return used > uint64_t(reader.length) * 8;
}

// A leading 1 bit means all lengths are zero. Lists of up to 128 store plain fixed-width numbers;
// longer ones are themselves Huffman coded, with two codes of 64 symbols whose lengths come first
// as a short list.
int read_code_lengths(BitReader& reader, uint8_t* lengths, int n) {
  if (take_bits(reader, 1) == 1) {
    std::memset(lengths, 0, n);
    return 0;
  }
  if (n <= 128) {
    int width = static_cast<int>(take_bits(reader, 5));
    int i = 0;
    while (i < n) {
      uint32_t v = take_wide_bits(reader, width);
      if (v != 0) {
        // Capping keeps a large value large: cut to a byte, 256 would become 0 and pass for an
        // unused symbol, whereas 255 is refused by build_decode_table.
        lengths[i++] = static_cast<uint8_t>(v > 255 ? 255 : v);
        continue;
      }
      // The run includes the zero just read, so run bits of 3 stand for four zeros in all.
      int run = static_cast<int>(take_bits(reader, 4)) + 1;
      if (i + run > n) return make_error(20, TB_ERROR_DATA);
      std::memset(lengths + i, 0, run);
      i += run;
    }
    return bit_reader_overran(reader) ? make_error(21, TB_ERROR_DATA) : 0;
  }
  uint8_t small[128];
  if (int error = read_code_lengths(reader, small, 128)) return error;
  int16_t code_a[LENGTH_CODE_TABLE_SIZE];
  int16_t code_b[LENGTH_CODE_TABLE_SIZE];
  if (build_decode_table(code_a, small, 64, LENGTH_CODE_BITS) != 0) return make_error(22, TB_ERROR_DATA);
  if (build_decode_table(code_b, small + 64, 64, LENGTH_CODE_BITS) != 0) return make_error(23, TB_ERROR_DATA);
  int i = 0;
  while (i < n) {
    // Symbols under 32 are lengths themselves. From 32 up, a - 32 is a length to repeat and code_b
    // gives the count: a = 35 and t = 4 write length 3 six times.
    int a = decode_symbol(reader, code_a, LENGTH_CODE_BITS);
    if (a < 32) {
      lengths[i++] = static_cast<uint8_t>(a);
      continue;
    }
    int t = decode_symbol(reader, code_b, LENGTH_CODE_BITS);
    int64_t count;
    if (t < 32) {
      count = t + 2;
    } else {
      int k = t - 32;
      if (k > 16) return make_error(24, TB_ERROR_DATA);  // a count far past any list
      // Continues where the short counts end at 33: k = 0 gives 34, k = 1 gives 35 or 36, k = 2
      // gives 37 to 40.
      count = (int64_t(1) << k) + take_bits(reader, k) + 33;
    }
    if (i + count > n) return make_error(25, TB_ERROR_DATA);
    std::memset(lengths + i, a - 32, static_cast<size_t>(count));
    i += static_cast<int>(count);
  }
  return bit_reader_overran(reader) ? make_error(26, TB_ERROR_DATA) : 0;
}

// Builds the table decode_symbol walks, from code lengths alone. The caller's array must hold (1
// << direct_bits) + 2 * n entries: the direct slots, then pairs for the bits of longer codes.
int build_decode_table(int16_t* table, const uint8_t* lengths, int n, int direct_bits) {
  int counts[32] = {};
  int last_symbol = 0;
  for (int s = 0; s < n; ++s) {
    if (lengths[s] >= 32) return make_error(30, TB_ERROR_DATA);
    counts[lengths[s]] += 1;
    if (lengths[s] != 0) last_symbol = s;
  }
  const int direct = 1 << direct_bits;
  const int size = direct + 2 * n;
  int used = n - counts[0];
  // With no symbol in use each lookup yields symbol 0 and takes no bits.
  if (used == 0) {
    std::fill(table, table + size, int16_t(0));
    return 0;
  }
  if (used == 1) {
    if (lengths[last_symbol] != 1) return make_error(31, TB_ERROR_DATA);
    // The stored length is 0, although the listed one is 1: a lone symbol is decoded without using
    // any bits.
    std::fill(table, table + size, static_cast<int16_t>(last_symbol * 32));
    return 0;
  }
  // Merges codes two by two from the longest length down. Lengths 1, 2, 2 go 2 to 1, then 1 + 1 to
  // 1. Ending at exactly one root means that every bit pattern leads to a symbol, so decoding
  // cannot meet an unset slot.
  uint32_t open = 0;
  for (int length = 31; length >= 1; --length) {
    open += counts[length];
    if (open & 1) return make_error(32, TB_ERROR_DATA);
    open /= 2;
  }
  if (open != 1) return make_error(33, TB_ERROR_DATA);

  // Canonical codes: shorter ones come first, and equal lengths follow symbol order. Lengths 1, 2,
  // 2 get the codes 0, 10 and 11.
  uint32_t next_code[32] = {};
  uint32_t code = 0;
  for (int length = 1; length < 32; ++length) {
    code = (code + counts[length - 1] * (length > 1)) << 1;
    next_code[length] = code;
  }
  std::fill(table, table + size, TABLE_UNSET);
  int next_pair = direct;
  for (int s = 0; s < n; ++s) {
    int length = lengths[s];
    if (length == 0) continue;
    uint32_t c = next_code[length]++;
    if (length <= direct_bits) {
      // A short code fills all slots that begin with it: with 8 direct bits, code 5 of length 3
      // takes slots 160 to 191.
      uint32_t first = c << (direct_bits - length);
      std::fill(table + first, table + first + (1u << (direct_bits - length)), static_cast<int16_t>(s * 32 + length));
      continue;
    }
    // The first direct_bits bits choose the slot, and each later bit steps into a pair, made on
    // first use. The leaf is the bare symbol without a length, as decode_symbol has taken the bits
    // on its way.
    int16_t* slot = &table[c >> (length - direct_bits)];
    for (int bit = length - direct_bits - 1; bit >= 0; --bit) {
      if (*slot == TABLE_UNSET) {
        if (next_pair + 2 > size) return make_error(34, TB_ERROR_DATA);
        *slot = static_cast<int16_t>(-next_pair);
        next_pair += 2;
      }
      if (*slot >= 0) return make_error(35, TB_ERROR_DATA);
      slot = &table[-*slot + ((c >> bit) & 1)];
    }
    *slot = static_cast<int16_t>(s);
  }
  return 0;
}

int allocate_decode_buffer(DecodeBuffer** slot) {
  if (slot == nullptr) return make_error(50, TB_ERROR_USAGE);
  DecodeBuffer* buffer = new (std::nothrow) DecodeBuffer;
  if (buffer == nullptr) return make_error(51, TB_ERROR_MEMORY);
  init_decode_buffer(buffer, nullptr);
  *slot = buffer;
  tb_memory_used += sizeof(DecodeBuffer);
  return 0;
}

// Resets all fields but the input bytes. A target_length of 0 makes expand_block refuse any
// position until a block has been fetched.
int init_decode_buffer(DecodeBuffer* buffer, unsigned char* output) {
  if (buffer == nullptr) return make_error(52, TB_ERROR_USAGE);
  buffer->output = output;
  buffer->target_length = 0;
  buffer->write_pos = 0;
  buffer->input_length = 0;
  buffer->read_pos = 0;
  buffer->bit_window = 0;
  buffer->bit_count = 0;
  buffer->copy_distance = 0;
  buffer->copy_pending = 0;
  buffer->started = false;
  buffer->tag = DECODE_BUFFER_TAG;
  return 0;
}

// On failure the buffers already made stay in the pool, and a later call fills just the slots
// still empty.
int fill_decode_pool() {
  for (DecodeBuffer*& slot : decode_pool) {
    if (slot != nullptr) continue;
    if (int error = allocate_decode_buffer(&slot)) return error;
  }
  return 0;
}

void free_decode_pool() {
  for (DecodeBuffer*& slot : decode_pool) {
    delete slot;
    slot = nullptr;
  }
}

// Emptying the slot hands the buffer to the caller alone, so the lock is needed for the search and
// not for the decoding. When the pool is empty, *slot is left unset.
DecodeBuffer* take_decode_buffer(int* slot) {
  DecodeBuffer* buffer = nullptr;
  acquire_lock(pool_lock);
  for (int i = 0; i < DECODE_POOL_SIZE; ++i) {
    if (decode_pool[i] == nullptr) continue;
    buffer = decode_pool[i];
    decode_pool[i] = nullptr;
    *slot = i;
    break;
  }
  release_lock(pool_lock);
  return buffer;
}

// The slot must be the one take_decode_buffer gave out, because whatever stands there is
// overwritten.
void return_decode_buffer(int slot, DecodeBuffer* buffer) {
  acquire_lock(pool_lock);
  decode_pool[slot] = buffer;
  release_lock(pool_lock);
}

// The header is 80 fixed bytes, 8 bytes per block, bit-packed fields, the code lengths and a
// 4-byte checksum. *out is set on success alone; the caller then owns the record, and the file
// stays open either way.
int load_compressed_header(CompressedFileInfo** out, std::FILE* file) {
  if (out == nullptr || file == nullptr) return make_error(1, TB_ERROR_USAGE);
  if (fseeko(file, 0, SEEK_END) != 0) return make_error(2, TB_ERROR_READ);
  off_t file_size = ftello(file);
  if (file_size < 0 || fseeko(file, 0, SEEK_SET) != 0) return make_error(3, TB_ERROR_READ);

  unsigned char fixed[TB_HEADER_FIXED_BYTES];
  if (std::fread(fixed, 1, sizeof fixed, file) != sizeof fixed) return make_error(4, TB_ERROR_READ);
  if (std::memcmp(fixed, TB_SIGNATURE.data(), TB_SIGNATURE_BYTES) != 0) return make_error(5, TB_ERROR_READ);
  const uint32_t header_length = read_be32(fixed + 64);
  const int block_bits = fixed[70];
  // Fields wider than 16 bits would not fit take_bits, and 84 bytes are the fixed part plus the
  // checksum.
  if (block_bits > 16 || header_length < 84) return make_error(6, TB_ERROR_DATA);
  if (fixed[71] != TB_DISTANCE_COUNT) return make_error(7, TB_ERROR_DATA);
  if (read_be32(fixed + 76) != TB_FORMAT_WORD) return make_error(8, TB_ERROR_DATA);
  const uint32_t block_count = read_be32(fixed + 72);
  if (block_count == 0) return make_error(9, TB_ERROR_DATA);
  if (header_length > static_cast<uint64_t>(file_size)) return make_error(10, TB_ERROR_DATA);
  const uint64_t fields_start = TB_HEADER_FIXED_BYTES + 8 * uint64_t(block_count);
  // One stored length per block, the last block's decoded length and 24 distances, rounded up to
  // whole bytes: 3 blocks at 13 bits make 28 * 13 = 364 bits, so 46 bytes.
  const uint64_t fields_bytes = ((uint64_t(block_count) + 25) * block_bits + 7) / 8;
  const uint64_t lengths_start = fields_start + fields_bytes;
  // Tested before the allocations, so the block count is already bounded by the header length, and
  // that by the file size.
  if (lengths_start >= header_length - 4) return make_error(11, TB_ERROR_DATA);

  std::vector<unsigned char> header;
  CompressedFileInfo* info = nullptr;
  try {
    header.resize(header_length);
    info = new CompressedFileInfo;
    info->group_base.resize(block_count / 16 + 2);
    info->block_delta.resize(uint64_t(block_count) + 1);
  } catch (const std::bad_alloc&) {
    delete info;
    return make_error(12, TB_ERROR_MEMORY);
  }
  auto fail = [info](int code) {
    delete info;
    return code;
  };
  std::memcpy(header.data(), fixed, sizeof fixed);
  const size_t rest = header_length - TB_HEADER_FIXED_BYTES;
  if (std::fread(header.data() + TB_HEADER_FIXED_BYTES, 1, rest, file) != rest)
    return fail(make_error(13, TB_ERROR_READ));
  if (compute_checksum(header.data(), header_length - 4) != read_be32(header.data() + header_length - 4))
    return fail(make_error(14, TB_ERROR_DATA));

  const uint32_t block_size = 1u << block_bits;
  BitReader fields;
  start_bit_reader(fields, header.data() + fields_start, static_cast<uint32_t>(fields_bytes));
  // Offsets of the block boundaries, then the deltas against each group's base.
  std::vector<uint64_t> offsets;
  try {
    offsets.resize(uint64_t(block_count) + 1);
  } catch (const std::bad_alloc&) {
    return fail(make_error(15, TB_ERROR_MEMORY));
  }
  offsets[0] = header_length;
  for (uint32_t i = 0; i < block_count; ++i) {
    // The full block size does not fit in block_bits bits, so it is stored as 0: with 13 bits, 0
    // stands for 8192.
    uint32_t stored = take_bits(fields, block_bits);
    offsets[i + 1] = offsets[i] + (stored == 0 ? block_size : stored);
  }
  uint32_t last = take_bits(fields, block_bits);
  info->last_block_length = last == 0 ? block_size : last;
  for (uint32_t& distance : info->distances) distance = take_bits(fields, block_bits);
  if (offsets[block_count] > static_cast<uint64_t>(file_size) || offsets[block_count] > UINT32_MAX)
    return fail(make_error(16, TB_ERROR_DATA));

  BitReader code_lengths;
  start_bit_reader(code_lengths, header.data() + lengths_start,
                   static_cast<uint32_t>(header_length - 4 - lengths_start));
  uint8_t lengths[TB_BLOCK_SYMBOLS];
  if (read_code_lengths(code_lengths, lengths, TB_BLOCK_SYMBOLS) != 0) return fail(make_error(17, TB_ERROR_DATA));
  if (build_decode_table(info->decode_table.data(), lengths, TB_BLOCK_SYMBOLS, TB_BLOCK_CODE_BITS) != 0)
    return fail(make_error(18, TB_ERROR_DATA));

  const uint32_t groups = block_count / 16 + 2;
  // The last groups clamp to the end of the last block: 20 blocks give the bases of boundaries 0,
  // 16 and 20.
  for (uint32_t g = 0; g < groups; ++g)
    info->group_base[g] = static_cast<uint32_t>(offsets[std::min<uint64_t>(16ull * g, block_count)]);
  for (uint32_t i = 0; i <= block_count; ++i) {
    // Boundaries 8 to 15 of a group count back from the next base, which keeps a delta within
    // eight blocks and lets it fit 16 bits.
    uint64_t delta = (i & 8) ? info->group_base[i / 16 + 1] - offsets[i] : offsets[i] - info->group_base[i / 16];
    // Eight blocks of a half group must stay under 64 KiB together.
    if (delta > 0xffff) return fail(make_error(19, TB_ERROR_DATA));
    info->block_delta[i] = static_cast<uint16_t>(delta);
  }
  info->block_size = block_size;
  info->block_count = block_count;
  tb_memory_used += sizeof(CompressedFileInfo) + groups * sizeof(uint32_t) +
                    (uint64_t(block_count) + 1) * sizeof(uint16_t);
  *out = info;
  return 0;
}

void free_compressed_info(CompressedFileInfo* info) { delete info; }

// Takes 0 to block_count inclusive, since a block's stored size needs the boundary after it. Block
// 12 is base 1 minus its delta, block 20 is base 1 plus its delta.
uint64_t locate_block(const CompressedFileInfo& info, uint32_t block) {
  if (block & 8) return info.group_base[block / 16 + 1] - info.block_delta[block];
  return info.group_base[block / 16] + info.block_delta[block];
}

// Loads a block without decoding it. The seek and the read share the file's position, so two
// threads must not fetch from one FILE at the same time.
int fetch_compressed_block(DecodeBuffer* buffer, const CompressedFileInfo* info, std::FILE* file, uint32_t block) {
  if (buffer == nullptr || buffer->tag != DECODE_BUFFER_TAG || buffer->output == nullptr)
    return make_error(60, TB_ERROR_USAGE);
  if (info == nullptr || file == nullptr || block >= info->block_count) return make_error(61, TB_ERROR_USAGE);
  // The header may name blocks of up to 64 KiB, but the buffers hold 8192 bytes.
  if (info->block_size > TB_BLOCK_BYTES) return make_error(62, TB_ERROR_USAGE);
  const uint32_t target = block == info->block_count - 1 ? info->last_block_length : info->block_size;
  const uint64_t start = locate_block(*info, block);
  const uint64_t stored = locate_block(*info, block + 1) - start;
  if (stored > TB_BLOCK_BYTES) return make_error(63, TB_ERROR_DATA);
  if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0) return make_error(64, TB_ERROR_READ);
  if (std::fread(buffer->input.data(), 1, stored, file) != stored) return make_error(65, TB_ERROR_READ);
  buffer->input_length = static_cast<uint32_t>(stored);
  buffer->target_length = target;
  // Clears what the previous block left, or expand_block would resume the old bit stream and its
  // pending copy.
  buffer->copy_pending = 0;
  buffer->started = false;
  // Equal stored and decoded lengths mark a raw block, which is complete as soon as it is copied.
  if (stored == target) {
    std::memcpy(buffer->output, buffer->input.data(), target);
    buffer->write_pos = target;
  } else {
    buffer->write_pos = 0;
  }
  return 0;
}

// The position is a count of bytes, so reading byte p needs p + 1. After 100, asking for 50 does
// nothing and asking for 300 decodes the next 200.
int expand_block(DecodeBuffer* buffer, const CompressedFileInfo* info, uint32_t position) {
  if (buffer == nullptr || buffer->tag != DECODE_BUFFER_TAG || info == nullptr) return make_error(70, TB_ERROR_USAGE);
  if (position < 1 || position > buffer->target_length) return make_error(71, TB_ERROR_USAGE);
  return expand_block_bytes(*info, *buffer, position);
}
