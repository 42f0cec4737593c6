/*
 * Turns raw table bytes into a compressed file image and can write it to disk. The data is cut
 * into fixed-size blocks, each parsed on its own into literal bytes and repeats at a few chosen
 * distances, and one Huffman code is built for the whole table. Blocks that do not shrink under
 * that code are kept raw. The result travels in a CompressedLayout, which is then laid out as
 * header, checksum and blocks. Failures come back as a non-empty string, so the caller must test
 * it before using the output.
 */
#include "tablebase_fixtures/encoder.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <queue>

namespace {

constexpr int BLOCK_BITS = 13;
constexpr int MIN_MATCH = 3;
constexpr uint32_t MAX_MATCH = (1u << 18) + 13;  // length code 31 with all 17 extra bits set

// Packs bits into bytes, highest bit first. It keeps a reference to the output vector, which must
// outlive it, and up to 7 unfinished bits that reach the vector only through flush(). Putting 5 in
// 3 bits and then flushing appends 10100000.
struct BitWriter {
  std::vector<unsigned char>& bytes;
  uint32_t pending = 0;
  int pending_bits = 0;

  explicit BitWriter(std::vector<unsigned char>& out) : bytes(out) {}

  void put(uint32_t value, int k) {
    for (int bit = k - 1; bit >= 0; --bit) {
      pending = (pending << 1) | ((value >> bit) & 1);
      if (++pending_bits == 8) {
        bytes.push_back(static_cast<unsigned char>(pending));
        pending = 0;
        pending_bits = 0;
      }
    }
  }
  void flush() {
    // Pads with zero bits to the next byte boundary; when already on one, nothing is added.
    if (pending_bits != 0) put(0, 8 - pending_bits);
  }
};

struct Token {
  uint32_t literal_or_length;  // a byte when distance_index < 0
  int distance_index;
};

// Numbers the codes by length first and then by symbol, so the lengths alone are enough to rebuild
// them. Lengths 2, 1, 2 give the codes 10, 0, 11. Lengths must stay below 32, the size of the
// tables here.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  int counts[32] = {};
  for (uint8_t length : lengths) counts[length] += 1;
  // Unused symbols take no code space; counting them would shift the first code of every length.
  counts[0] = 0;
  uint32_t next[32] = {};
  uint32_t code = 0;
  for (int length = 1; length < 32; ++length) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// A code as the decoder reads it: one used symbol costs no bits at all.
struct Code {
  // Must be declared before codes, whose initializer reads it.
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
  bool single = false;

  explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {
    single = std::count_if(lengths.begin(), lengths.end(), [](uint8_t x) { return x != 0; }) == 1;
  }
  int bits(int symbol) const { return single ? 0 : lengths[symbol]; }
  void put(BitWriter& writer, int symbol) const {
    if (!single) writer.put(codes[symbol], lengths[symbol]);
  }
};

// Maps a repeat length of at least 1 to one of 32 codes plus extra bits. Lengths 1 to 15 have
// their own codes 0 to 14. Above that the codes cover ranges that double: length 20 gives rest 6,
// so k is 2, the code is 16 and the extra value is 2, written in 2 bits.
void split_length(uint32_t length, int& code, int& extra_bits, uint32_t& extra) {
  if (length <= 15) {
    code = static_cast<int>(length) - 1;
    extra_bits = 0;
    extra = 0;
    return;
  }
  uint32_t rest = length - 14;
  int k = 31 - __builtin_clz(rest);
  code = k + 14;
  extra_bits = k;
  extra = rest - (1u << k);
}

// Literals are symbols 0 to 255, and each distance index owns the next 32 symbols. For a literal,
// extra is left untouched and only extra_bits is set.
int token_symbol(const Token& token, int& extra_bits, uint32_t& extra) {
  if (token.distance_index < 0) {
    extra_bits = 0;
    return static_cast<int>(token.literal_or_length);
  }
  int code;
  split_length(token.literal_or_length, code, extra_bits, extra);
  return 256 + token.distance_index * 32 + code;
}

void put_extra(BitWriter& writer, int extra_bits, uint32_t extra) {
  // The decoder reads 17 extra bits as 16 and then 1; in order that is the same.
  writer.put(extra, extra_bits);
}

// The distances that repeat the most bytes of the table.
std::array<uint32_t, TB_DISTANCE_COUNT> choose_distances(const std::vector<unsigned char>& raw) {
  std::vector<uint32_t> candidates;
  for (uint32_t d = 1; d <= 64; ++d) candidates.push_back(d);
  for (uint32_t d = 72; d <= 512; d += 8) candidates.push_back(d);
  for (uint32_t d = 576; d <= 4096; d += 64) candidates.push_back(d);
  std::vector<std::pair<uint64_t, uint32_t>> scores;
  // Above 4 MiB only a sample of positions is compared, to bound the work: 10 MiB gives a stride
  // of 3.
  const size_t stride = raw.size() > (1u << 22) ? raw.size() / (1u << 22) + 1 : 1;
  for (uint32_t d : candidates) {
    uint64_t same = 0;
    // A position counts only if its source lies in the same block, because parse_block never
    // reaches back past a block's start.
    for (size_t p = d; p < raw.size(); p += stride)
      if (p % TB_BLOCK_BYTES >= d && raw[p] == raw[p - d]) ++same;
    scores.push_back({same, d});
  }
  // Being stable, the sort leaves equal scores in candidate order, so the smaller distance wins
  // and the output is repeatable.
  std::stable_sort(scores.begin(), scores.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::array<uint32_t, TB_DISTANCE_COUNT> chosen{};
  for (int i = 0; i < TB_DISTANCE_COUNT; ++i) chosen[i] = scores[i].second;
  return chosen;
}

// Greedy parse: at each position the longest repeat wins, and on a tie the earlier distance index.
// A repeat may overlap its own output, so ten equal bytes become one literal and a repeat of
// length 9 at distance 1.
std::vector<Token> parse_block(const unsigned char* block, uint32_t length,
                               const std::array<uint32_t, TB_DISTANCE_COUNT>& distances) {
  std::vector<Token> tokens;
  uint32_t p = 0;
  while (p < length) {
    uint32_t best = 0;
    int best_index = -1;
    for (int i = 0; i < TB_DISTANCE_COUNT; ++i) {
      uint32_t d = distances[i];
      // Distance 0 would compare a byte with itself, and d > p would read before the block.
      if (d == 0 || d > p) continue;
      uint32_t n = 0;
      while (p + n < length && n < MAX_MATCH && block[p + n] == block[p + n - d]) ++n;
      if (n > best) {
        best = n;
        best_index = i;
      }
    }
    if (best >= MIN_MATCH) {
      tokens.push_back({best, best_index});
      p += best;
    } else {
      tokens.push_back({block[p], -1});
      p += 1;
    }
  }
  return tokens;
}

// Exact size of what write_block emits before padding, so the two must stay in step.
uint64_t block_bits(const std::vector<Token>& tokens, const Code& code) {
  uint64_t bits = 0;
  for (const Token& token : tokens) {
    int extra_bits;
    uint32_t extra;
    int symbol = token_symbol(token, extra_bits, extra);
    bits += code.bits(symbol) + extra_bits;
  }
  return bits;
}

// Needed beside block_bits, which counts an uncoded symbol as zero bits and would make such a
// block look cheap.
bool all_symbols_coded(const std::vector<Token>& tokens, const Code& code) {
  for (const Token& token : tokens) {
    int extra_bits;
    uint32_t extra;
    if (code.lengths[token_symbol(token, extra_bits, extra)] == 0) return false;
  }
  return true;
}

void count_symbols(const std::vector<Token>& tokens, std::vector<uint64_t>& frequencies) {
  for (const Token& token : tokens) {
    int extra_bits;
    uint32_t extra;
    frequencies[token_symbol(token, extra_bits, extra)] += 1;
  }
}

// Stored bytes of a coded block: never empty (a stored length of 0 reads as a
// whole block).
std::vector<unsigned char> write_block(const std::vector<Token>& tokens, const Code& code) {
  std::vector<unsigned char> bytes;
  BitWriter writer(bytes);
  for (const Token& token : tokens) {
    int extra_bits;
    // Set here because token_symbol does not write it for literals, yet it is passed on by value
    // below.
    uint32_t extra = 0;
    int symbol = token_symbol(token, extra_bits, extra);
    code.put(writer, symbol);
    put_extra(writer, extra_bits, extra);
  }
  writer.flush();
  // Happens when the code has a single used symbol and no token carries extra bits.
  if (bytes.empty()) bytes.push_back(0);
  return bytes;
}

// Writes a 1 bit if no symbol is used; otherwise a 0 bit, a 5-bit field width and the lengths. A
// zero is followed by 4 bits holding its run minus one, hence the cap of 16. Lengths 3, 0, 0, 0, 2
// use width 2 and become 11, 00 0010, 10.
void put_flat_lengths(BitWriter& writer, const std::vector<uint8_t>& lengths) {
  uint8_t longest = *std::max_element(lengths.begin(), lengths.end());
  if (longest == 0) {
    writer.put(1, 1);
    return;
  }
  writer.put(0, 1);
  int width = 32 - __builtin_clz(longest);
  writer.put(width, 5);
  size_t i = 0;
  while (i < lengths.size()) {
    if (lengths[i] != 0) {
      writer.put(lengths[i++], width);
      continue;
    }
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == 0 && run < 16) ++run;
    writer.put(0, width);
    writer.put(static_cast<uint32_t>(run - 1), 4);
    i += run;
  }
}

// Overwrites four existing bytes; the vector must already reach at + 4.
void write_be32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

}  // namespace

// Builds a Huffman tree and returns the depth of each used symbol, 0 for unused ones. Frequencies
// 5, 2, 1 give lengths 1, 2, 2. If the tree is deeper than limit, the weights are flattened and it
// is built again, so limit must leave ample room for the number of used symbols.
std::vector<uint8_t> compute_huffman_lengths(const std::vector<uint64_t>& frequencies, int limit) {
  std::vector<uint8_t> lengths(frequencies.size(), 0);
  std::vector<uint64_t> weights = frequencies;
  size_t used = std::count_if(weights.begin(), weights.end(), [](uint64_t f) { return f != 0; });
  if (used == 0) return lengths;
  // A lone symbol would sit at depth 0, which means unused, so it gets length 1. Code::single then
  // makes it cost no bits.
  if (used == 1) {
    for (size_t s = 0; s < weights.size(); ++s)
      if (weights[s] != 0) lengths[s] = 1;
    return lengths;
  }
  for (;;) {
    struct Node {
      uint64_t weight;
      int left, right;
    };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (size_t s = 0; s < weights.size(); ++s) {
      if (weights[s] == 0) continue;
      // A leaf is marked by left -1 and keeps its symbol in right.
      nodes.push_back({weights[s], -1, static_cast<int>(s)});
      // The node index in the pair settles equal weights, so the same input yields the same
      // lengths.
      queue.push({weights[s], static_cast<int>(nodes.size()) - 1});
    }
    while (queue.size() > 1) {
      Item a = queue.top();
      queue.pop();
      Item b = queue.top();
      queue.pop();
      nodes.push_back({a.first + b.first, a.second, b.second});
      queue.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
    }
    int deepest = 0;
    std::vector<std::pair<int, int>> stack = {{queue.top().second, 0}};
    while (!stack.empty()) {
      auto [index, depth] = stack.back();
      stack.pop_back();
      const Node& node = nodes[index];
      if (node.left < 0) {
        lengths[node.right] = static_cast<uint8_t>(std::min(depth, 255));
        deepest = std::max(deepest, depth);
      } else {
        stack.push_back({node.left, depth + 1});
        stack.push_back({node.right, depth + 1});
      }
    }
    // Weights shrink towards 1 or 2 and never reach 0, so the next tree is flatter and no used
    // symbol loses its code.
    if (deepest <= limit) return lengths;
    // Flatten the frequencies until the deepest code fits.
    for (uint64_t& w : weights)
      if (w != 0) w = w / 2 + 1;
  }
}

void append_code_lengths(const std::vector<uint8_t>& lengths, std::vector<unsigned char>& bytes) {
  BitWriter writer(bytes);
  if (lengths.size() <= 128) {
    put_flat_lengths(writer, lengths);
    writer.flush();
    return;
  }
  if (*std::max_element(lengths.begin(), lengths.end()) == 0) {
    writer.put(1, 1);
    writer.flush();
    return;
  }
  writer.put(0, 1);
  // Runs of one length become a code-A symbol 32 + length with a code-B count.
  struct Run {
    int a;
    int b;
    int extra_bits;
    uint32_t extra;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < lengths.size();) {
    size_t n = 1;
    while (i + n < lengths.size() && lengths[i + n] == lengths[i]) ++n;
    // A single length is written as itself with no count. Runs of 2 to 33 use counts 0 to 31;
    // longer ones use 32 + k with k extra bits. A run of 40 has rest 7, so k is 2, the count
    // symbol is 34 and the extra value is 3. Lengths must be below 32 to keep plain symbols and
    // run symbols apart.
    if (n == 1) {
      runs.push_back({lengths[i], -1, 0, 0});
    } else if (n <= 33) {
      runs.push_back({32 + lengths[i], static_cast<int>(n) - 2, 0, 0});
    } else {
      uint32_t rest = static_cast<uint32_t>(n) - 33;
      int k = 31 - __builtin_clz(rest);
      runs.push_back({32 + lengths[i], 32 + k, k, rest - (1u << k)});
    }
    i += n;
  }
  std::vector<uint64_t> frequency_a(64, 0), frequency_b(64, 0);
  for (const Run& run : runs) {
    frequency_a[run.a] += 1;
    if (run.b >= 0) frequency_b[run.b] += 1;
  }
  std::vector<uint8_t> small = compute_huffman_lengths(frequency_a, 31);
  std::vector<uint8_t> lengths_b = compute_huffman_lengths(frequency_b, 31);
  small.insert(small.end(), lengths_b.begin(), lengths_b.end());
  // Both small codes go out as one list of 128 lengths, 64 for each, before the runs that need
  // them.
  put_flat_lengths(writer, small);
  Code code_a(std::vector<uint8_t>(small.begin(), small.begin() + 64));
  Code code_b(std::vector<uint8_t>(small.begin() + 64, small.end()));
  for (const Run& run : runs) {
    code_a.put(writer, run.a);
    if (run.b < 0) continue;
    code_b.put(writer, run.b);
    writer.put(run.extra, run.extra_bits);
  }
  writer.flush();
}

std::string encode_compressed_table(const std::vector<unsigned char>& raw, CompressedLayout& layout) {
  if (raw.empty()) return "a table needs at least one entry";
  // Rounds up: with blocks of 8192 bytes, 10000 bytes make two blocks, the last one 1808 long.
  const size_t block_count = (raw.size() + TB_BLOCK_BYTES - 1) / TB_BLOCK_BYTES;
  layout = CompressedLayout{};
  layout.distances = choose_distances(raw);
  layout.last_block_length = static_cast<uint32_t>(raw.size() - (block_count - 1) * TB_BLOCK_BYTES);
  std::vector<std::vector<Token>> tokens(block_count);
  std::vector<uint32_t> lengths(block_count);
  for (size_t b = 0; b < block_count; ++b) {
    lengths[b] = b + 1 == block_count ? layout.last_block_length : TB_BLOCK_BYTES;
    tokens[b] = parse_block(raw.data() + b * TB_BLOCK_BYTES, lengths[b], layout.distances);
  }
  // Two passes: the second code is made from the blocks the first one shrank.
  std::vector<bool> coded(block_count, true);
  std::vector<uint8_t> code_lengths;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint64_t> frequencies(TB_BLOCK_SYMBOLS, 0);
    for (size_t b = 0; b < block_count; ++b)
      if (coded[b]) count_symbols(tokens[b], frequencies);
    code_lengths = compute_huffman_lengths(frequencies, 31);
    Code code(code_lengths);
    for (size_t b = 0; b < block_count; ++b) {
      if (!coded[b]) continue;
      // The minimum of 1 matches the padding byte that write_block adds to an empty result.
      uint64_t bytes = std::max<uint64_t>(1, (block_bits(tokens[b], code) + 7) / 8);
      // The comparison is strict, so a stored size equal to the decoded length occurs only for raw
      // blocks. A one-byte block is therefore kept raw.
      coded[b] = all_symbols_coded(tokens[b], code) && bytes < lengths[b];
    }
  }
  // The second pass counted every block that is still coded, so this code has a symbol for each of
  // their tokens.
  Code code(code_lengths);
  layout.code_lengths = code_lengths;
  for (size_t b = 0; b < block_count; ++b) {
    if (coded[b]) {
      layout.stored_blocks.push_back(write_block(tokens[b], code));
    } else {
      const unsigned char* start = raw.data() + b * TB_BLOCK_BYTES;
      layout.stored_blocks.emplace_back(start, start + lengths[b]);
    }
  }
  return "";
}

// Once there is at least one block, file is overwritten from the start, and a later error can
// leave it holding only part of the result.
std::string assemble_compressed_file(const CompressedLayout& layout, std::vector<unsigned char>& file) {
  const uint32_t block_count = static_cast<uint32_t>(layout.stored_blocks.size());
  if (block_count == 0) return "no blocks";
  file.assign(TB_SIGNATURE.begin(), TB_SIGNATURE.end());
  // New bytes are zero, so header bytes that are not set below stay 0.
  file.resize(TB_HEADER_FIXED_BYTES + 8 * size_t(block_count), 0);
  file[70] = BLOCK_BITS;
  file[71] = TB_DISTANCE_COUNT;
  write_be32(file, 72, block_count);
  write_be32(file, 76, TB_FORMAT_WORD);
  {
    std::vector<unsigned char> fields;
    BitWriter writer(fields);
    const uint32_t mask = (1u << BLOCK_BITS) - 1;
    for (const auto& block : layout.stored_blocks) {
      if (block.empty() || block.size() > TB_BLOCK_BYTES) return "a stored block must hold 1 to 8192 bytes";
      // A full block of 8192 does not fit in 13 bits and is written as 0; empty blocks are refused
      // above so that 0 keeps this one meaning.
      writer.put(static_cast<uint32_t>(block.size()) & mask, BLOCK_BITS);
    }
    writer.put(layout.last_block_length & mask, BLOCK_BITS);
    for (uint32_t d : layout.distances) writer.put(d & mask, BLOCK_BITS);
    // Ends on a byte boundary, where append_code_lengths has to start.
    writer.flush();
    file.insert(file.end(), fields.begin(), fields.end());
  }
  append_code_lengths(layout.code_lengths, file);
  const size_t header_length = file.size() + 4;
  // The length counts the four checksum bytes and must be stored before the checksum is computed,
  // since the checksum covers the header up to itself.
  write_be32(file, 64, static_cast<uint32_t>(header_length));
  file.resize(header_length);
  write_be32(file, header_length - 4, compute_checksum(file.data(), header_length - 4));
  // Eight blocks of a half group are found by a 16-bit delta from its base.
  for (uint32_t g = 0; g * 16 < block_count; ++g) {
    uint64_t upper = 0;
    // Sums blocks 8 to 15 of each group of 16. Eight raw blocks of 8192 bytes make 65536, one more
    // than 16 bits hold, so such a table is refused.
    for (uint32_t i = g * 16 + 8; i < std::min(block_count, g * 16 + 16); ++i) upper += layout.stored_blocks[i].size();
    if (upper > 0xffff) return "eight consecutive blocks take 64 KiB or more: the format cannot locate them";
  }
  for (const auto& block : layout.stored_blocks) file.insert(file.end(), block.begin(), block.end());
  return "";
}

std::string write_compressed_table(const std::vector<unsigned char>& raw, const std::string& path) {
  CompressedLayout layout;
  std::string error = encode_compressed_table(raw, layout);
  std::vector<unsigned char> file;
  // The whole image is built in memory before the file is opened, so data that the format cannot
  // hold leaves an existing file untouched.
  if (error.empty()) error = assemble_compressed_file(layout, file);
  if (!error.empty()) return error;
  // The pointer closes the file on every return below; opening with "wb" replaces earlier
  // contents.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!out) return "cannot create " + path;
  if (std::fwrite(file.data(), 1, file.size(), out.get()) != file.size()) return "cannot write " + path;
  return "";
}
