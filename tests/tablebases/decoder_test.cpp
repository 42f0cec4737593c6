/*
 * Packs byte strings with the fixture encoder, puts them in temporary files and checks that the
 * decoder gives the same bytes back or answers an error of the expected kind. Round trips go
 * through compress and decode_whole_file, which keeps the decoder's order of calls: load the
 * header, allocate a buffer, then init, fetch and expand block by block. The checksum and code
 * tests call single decoder steps on memory instead. Tests that damage header fields recompute the
 * checksum afterwards, since otherwise the checksum alone could account for the error. Random
 * input comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tablebase_fixtures/encoder.h"
#include "tablebases/decoder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// tmpfile removes the file when the handle's deleter closes it. The file comes back flushed but
// not rewound: its position is after the last byte, so a reader has to seek first.
FileHandle file_holding(const Bytes& bytes) {
  FileHandle file(std::tmpfile(), std::fclose);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::fflush(file.get());
  return file;
}

// Uses EXPECT because a failed ASSERT returns without a value, which a function returning Bytes
// cannot do. An encoder message marks the test failed, and the caller still gets whatever was
// assembled.
Bytes compress(const Bytes& raw) {
  CompressedLayout layout;
  Bytes file;
  EXPECT_EQ(encode_compressed_table(raw, layout), "");
  EXPECT_EQ(assemble_compressed_file(layout, file), "");
  return file;
}

// Decodes every block of a compressed file; the error code of the first failure.
int decode_whole_file(const Bytes& file_bytes, Bytes& decoded, uint32_t step = 0) {
  FileHandle file = file_holding(file_bytes);
  CompressedFileInfo* info = nullptr;
  // This return comes before decoded is cleared, so after a header error decoded still holds what
  // the caller passed in.
  if (int error = load_compressed_header(&info, file.get())) return error;
  // Owners are needed because the block loop can return early. The header goes back through
  // free_compressed_info, the buffer through plain delete.
  std::unique_ptr<CompressedFileInfo, void (*)(CompressedFileInfo*)> owned(info, free_compressed_info);
  DecodeBuffer* buffer = nullptr;
  allocate_decode_buffer(&buffer);
  std::unique_ptr<DecodeBuffer> owned_buffer(buffer);
  std::vector<unsigned char> output(TB_BLOCK_BYTES + TB_BLOCK_SLACK);
  decoded.clear();
  for (uint32_t block = 0; block < info->block_count; ++block) {
    // One output array serves all blocks, so its bytes must be copied out before the next round
    // points the buffer at its start again.
    init_decode_buffer(buffer, output.data());
    if (int error = fetch_compressed_block(buffer, info, file.get(), block)) return error;
    // In pieces when asked: a copy cut at the end of one piece goes on in the next.
    for (uint32_t at = step; step != 0 && at < buffer->target_length; at += step)
      if (int error = expand_block(buffer, info, at)) return error;
    // Finishes the block whatever the step: with step 1000 and a target of 8192 the loop ends at
    // 8000 and this call adds the last 192 bytes; with step 0 it expands the whole block at once.
    if (int error = expand_block(buffer, info, buffer->target_length)) return error;
    decoded.insert(decoded.end(), output.begin(), output.begin() + buffer->target_length);
  }
  return 0;
}

// The output of mt19937 is fixed by the C++ standard, so the same n and seed give the same bytes
// on any platform.
Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

// Table-like data: long runs, short periodic patterns and a few noisy stretches.
Bytes structured_bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) {
    // Four regions of 3000 bytes repeat every 12000. That is no multiple of the 8192-byte block,
    // so block boundaries fall at changing places in the pattern. Byte 9000 starts region 3: 9000
    // % 62 is 10 and 9000 % 9 is 0, which gives 0x7e.
    size_t region = (i / 3000) % 4;
    if (region == 0) bytes[i] = 0;
    else if (region == 1) bytes[i] = static_cast<unsigned char>((i % 7) * 3);
    else if (region == 2) bytes[i] = static_cast<unsigned char>(random() % 5);
    else bytes[i] = static_cast<unsigned char>(i % 62 < 3 ? 0x81 : 0x7e - i % 9);
  }
  return bytes;
}

// The CRC-32 register, bit by bit, as zlib's crc32 runs it (start ~0, end ~).
uint32_t crc32_register(uint32_t crc, const Bytes& bytes) {
  // Neither the start value nor the final inversion is applied here; the caller supplies both,
  // which lets one loop serve as plain CRC-32 and as the variant the tables use.
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

TEST(Decoder, ChecksumIsTheCrcRegisterOverComplementedBytes) {
  ASSERT_EQ(~crc32_register(~0u, text_bytes("123456789")), 0xCBF43926u);  // the reference is CRC-32
  // Starting from ~0 acts like inverting the first four bytes, but abc has only three. The zlib
  // register for abc is 0xCADBBE3D before its final inversion; the missing fourth inversion
  // changes the low byte, 3D to C2.
  EXPECT_EQ(compute_checksum(text_bytes("abc").data(), 3), 0xCADBBEC2u);
  EXPECT_EQ(compute_checksum(nullptr, 0), 0u);
  // The 17 bytes of 0xff complement to zeros, which leave a register that starts at 0 unchanged,
  // so their checksum is 0. The 300 zeros complement to 0xff and do move it.
  for (const Bytes& bytes : {text_bytes("abc"), random_bytes(1000, 7), Bytes(300, 0), Bytes(17, 0xff)}) {
    Bytes complemented = bytes;
    for (auto& b : complemented) b = static_cast<unsigned char>(~b);
    EXPECT_EQ(compute_checksum(bytes.data(), bytes.size()), crc32_register(0, complemented));
  }
}

TEST(Decoder, CodesFromLengthsMustBeCompleteOrSpecial) {
  struct Case {
    std::vector<uint8_t> lengths;
    bool valid;
  };
  // A code of lengths n is complete when the sum of 1/2^n is 1: {1, 2, 2} gives 1/2 + 1/4 + 1/4.
  // {1, 2, 2, 2} gives 5/4 and {2, 2, 2} gives 3/4. The exceptions are no symbol at all and a
  // single symbol of length 1; a single symbol of length 3 is refused. Length 31 is the longest
  // accepted here.
  const Case cases[] = {
      {{1, 1}, true},
      {{1, 2, 2}, true},
      {{1, 2, 2, 2}, false},  // over-subscribed
      {{2, 2, 2}, false},     // incomplete
      {{0, 0, 0}, true},      // no symbol: yields 0
      {{0, 1, 0}, true},
      {{0, 3, 0}, false},
      {{32, 1}, false},
      {{31, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
        16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1},
       true},
  };
  for (const Case& c : cases) {
    // Holds 2^8 entries for the 8 bits passed below plus two for each symbol. A complete code tree
    // over n symbols has n - 1 inner nodes, so two links for each of them fit in 2n.
    std::vector<int16_t> table((1 << 8) + 2 * c.lengths.size());
    int error = build_decode_table(table.data(), c.lengths.data(), static_cast<int>(c.lengths.size()), 8);
    // The cast makes the length print as a number; a uint8_t would go to the stream as a
    // character.
    EXPECT_EQ(error == 0, c.valid) << "case of " << c.lengths.size() << " lengths starting " << int(c.lengths[0]);
    if (error != 0) {
      EXPECT_EQ(error_kind(error), TB_ERROR_DATA);
    }
  }
}

TEST(Decoder, CodeLengthStreamsReadBackInBothForms) {
  std::mt19937 random(3);
  for (int n : {5, 128, 1024}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint64_t> frequencies(n, 0);
      int used = 1 + static_cast<int>(random() % n);
      // Draws may hit the same symbol twice, so used is an upper bound on the symbols present. The
      // first ten trials add 1 to 3 per draw for nearly even lengths, the others up to 100000 for
      // skewed ones.
      for (int i = 0; i < used; ++i) frequencies[random() % n] += 1 + random() % (trial < 10 ? 3 : 100000);
      std::vector<uint8_t> lengths = compute_huffman_lengths(frequencies, 31);
      // Trial 0 covers the stream without any symbol, which the frequencies cannot produce because
      // at least one draw is made.
      if (trial == 0) lengths.assign(n, 0);
      Bytes bytes;
      append_code_lengths(lengths, bytes);
      BitReader reader;
      start_bit_reader(reader, bytes.data(), static_cast<uint32_t>(bytes.size()));
      // 99 lies above the limit of 31, so an entry the reader fails to write shows up in the
      // comparison.
      std::vector<uint8_t> back(n, 99);
      ASSERT_EQ(read_code_lengths(reader, back.data(), n), 0) << n << " lengths, trial " << trial;
      EXPECT_EQ(back, lengths);
    }
  }
}

TEST(Decoder, RoundTripsEveryBlockOfRandomStructuredAndMixedData) {
  Bytes mixed = structured_bytes(40 * TB_BLOCK_BYTES + 77, 5);
  // Random blocks among compressible ones: a few per half group, stored raw.
  for (size_t block : {1, 5, 9, 14, 22, 30, 39}) {
    Bytes noise = random_bytes(TB_BLOCK_BYTES, static_cast<uint32_t>(block));
    std::copy(noise.begin(), noise.end(), mixed.begin() + block * TB_BLOCK_BYTES);
  }
  const std::pair<const char*, Bytes> inputs[] = {
      {"one byte", Bytes(1, 0x42)},
      {"one whole block", structured_bytes(TB_BLOCK_BYTES, 1)},
      {"a block and a byte", structured_bytes(TB_BLOCK_BYTES + 1, 2)},
      {"random", random_bytes(5 * TB_BLOCK_BYTES + 1234, 3)},
      {"zeros", Bytes(300 * TB_BLOCK_BYTES, 0)},
      {"structured", structured_bytes(100 * TB_BLOCK_BYTES + 4097, 4)},
      {"mixed", mixed},
  };
  for (const auto& [name, raw] : inputs) {
    Bytes file = compress(raw);
    // The 37-byte step cuts a full block into 222 calls, the last ending at 8192, so that long
    // runs and copies are interrupted at many different points.
    for (uint32_t step : {0u, 1000u, 37u}) {
      Bytes decoded;
      ASSERT_EQ(decode_whole_file(file, decoded, step), 0) << name;
      EXPECT_TRUE(decoded == raw) << name << " in steps of " << step;
    }
  }
}

// Every block of every compressed table the build wrote gives back the raw file.
TEST(Decoder, GeneratedTablesDecodeToTheirRawFiles) {
  const std::string directory = PELKAR_TABLEBASE_FILES;
  int files = 0;
  for (const char* table : {"kqk", "krk", "kbk", "knk", "kpk"}) {
    for (const char* side : {".nbw", ".nbb"}) {
      std::string raw_text = read_file(directory + "/" + table + side);
      std::string packed_text = read_file(directory + "/" + table + side + ".emd");
      // Without this check an empty raw file and an empty decoded result would compare equal.
      ASSERT_FALSE(raw_text.empty()) << table << side;
      Bytes decoded;
      ASSERT_EQ(decode_whole_file(Bytes(packed_text.begin(), packed_text.end()), decoded), 0) << table << side;
      EXPECT_TRUE(decoded == Bytes(raw_text.begin(), raw_text.end())) << table << side;
      EXPECT_LT(packed_text.size(), raw_text.size()) << table << side;
      ++files;
    }
  }
  EXPECT_EQ(files, 10);
}

TEST(Decoder, HeaderFieldsDescribeTheBlocks) {
  Bytes raw = structured_bytes(33 * TB_BLOCK_BYTES, 9);
  // Block 2 lies in the first eight of its group, 10 and 12 in the last eight, so an odd stored
  // size enters the offsets counted in both directions.
  for (size_t block : {2, 10, 12}) {
    Bytes noise = random_bytes(TB_BLOCK_BYTES, static_cast<uint32_t>(block));
    std::copy(noise.begin(), noise.end(), raw.begin() + block * TB_BLOCK_BYTES);
  }
  // The layout is kept, instead of calling compress, because its stored block sizes are the
  // reference for the offsets below.
  CompressedLayout layout;
  ASSERT_EQ(encode_compressed_table(raw, layout), "");
  Bytes file_bytes;
  ASSERT_EQ(assemble_compressed_file(layout, file_bytes), "");
  FileHandle file = file_holding(file_bytes);
  CompressedFileInfo* info = nullptr;
  ASSERT_EQ(load_compressed_header(&info, file.get()), 0);
  EXPECT_EQ(info->block_count, 33u);
  EXPECT_EQ(info->last_block_length, 8192u);  // stored as 0
  EXPECT_EQ(info->block_size, 8192u);
  // Every boundary, including blocks 8-15 of a group that count back from the next base.
  uint64_t offset = file_bytes.size();
  // The blocks fill the end of the file, so taking all their sizes from the file size leaves the
  // offset of block 0.
  for (const auto& block : layout.stored_blocks) offset -= block.size();
  // Runs one past the last block: locate_block(33) must answer the end of the file, which bounds
  // the size of block 32.
  for (uint32_t i = 0; i <= info->block_count; ++i) {
    EXPECT_EQ(locate_block(*info, i), offset) << "block " << i;
    if (i < info->block_count) offset += layout.stored_blocks[i].size();
  }
  // The noisy blocks are stored as they are.
  EXPECT_EQ(layout.stored_blocks[2].size(), 8192u);
  EXPECT_LT(layout.stored_blocks[3].size(), 8192u);
  free_compressed_info(info);
}

TEST(Decoder, AllZeroBlockCodeDecodesEveryCodedBlockToZeros) {
  CompressedLayout layout;
  // No code lengths are set, so the coded first block has no symbols and yields 0 whatever its
  // bits are; the 0xab bytes must not show in the output.
  layout.stored_blocks = {Bytes(5, 0xab), random_bytes(100, 1)};
  layout.last_block_length = 100;  // the second block is stored raw
  for (uint32_t& d : layout.distances) d = 1;
  Bytes file, decoded;
  ASSERT_EQ(assemble_compressed_file(layout, file), "");
  ASSERT_EQ(decode_whole_file(file, decoded), 0);
  Bytes expected(8192, 0);
  expected.insert(expected.end(), layout.stored_blocks[1].begin(), layout.stored_blocks[1].end());
  EXPECT_TRUE(decoded == expected);
}

TEST(Decoder, RefusesBadHeadersWithTheirKind) {
  Bytes good = compress(structured_bytes(20 * TB_BLOCK_BYTES, 11));
  auto with_checksum = [](Bytes file) {
    // The header length is read from the file being repaired, so it must still be true. The two
    // cases that alter bytes 64 to 67 therefore leave the checksum alone.
    uint32_t h = (file[64] << 24) | (file[65] << 16) | (file[66] << 8) | file[67];
    uint32_t sum = compute_checksum(file.data(), h - 4);
    for (int i = 0; i < 4; ++i) file[h - 4 + i] = static_cast<unsigned char>(sum >> (24 - 8 * i));
    return file;
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    int kind;
  };
  // The banner cases and the 79-byte file expect TB_ERROR_READ. The others expect TB_ERROR_DATA,
  // even where the header or the blocks run past the end of the file.
  const Case cases[] = {
      {"last NUL of the banner", [](Bytes& f) { f[63] = 1; }, TB_ERROR_READ},
      {"first byte of the banner", [](Bytes& f) { f[0] ^= 0x20; }, TB_ERROR_READ},
      {"checksum", [](Bytes& f) { f[100] ^= 1; }, TB_ERROR_DATA},
      {"block bits 17",
       [&](Bytes& f) {
         f[70] = 17;
         f = with_checksum(f);
       },
       TB_ERROR_DATA},
      {"23 distances",
       [&](Bytes& f) {
         f[71] = 23;
         f = with_checksum(f);
       },
       TB_ERROR_DATA},
      {"format word",
       [&](Bytes& f) {
         f[79] = 0xF6;
         f = with_checksum(f);
       },
       TB_ERROR_DATA},
      {"no blocks",
       [&](Bytes& f) {
         f[72] = f[73] = f[74] = f[75] = 0;
         f = with_checksum(f);
       },
       TB_ERROR_DATA},
      {"more blocks than the header holds",
       [&](Bytes& f) {
         // The count is stored high byte first in bytes 72 to 75, so 20 blocks (0x14) become
         // 0x10000014, or 268435476.
         f[72] = 0x10;
         f = with_checksum(f);
       },
       TB_ERROR_DATA},
      {"header past the file", [&](Bytes& f) { f[64] = 0x7f; }, TB_ERROR_DATA},
      {"header length below 84",
       [&](Bytes& f) {
         f[64] = f[65] = f[66] = 0;
         f[67] = 83;
       },
       TB_ERROR_DATA},
      {"blocks past the end of the file", [&](Bytes& f) { f.resize(f.size() - 1); }, TB_ERROR_DATA},
      {"only 79 bytes", [&](Bytes& f) { f.resize(79); }, TB_ERROR_READ},
  };
  for (const Case& c : cases) {
    Bytes file = good;
    c.damage(file);
    FileHandle handle = file_holding(file);
    CompressedFileInfo* info = nullptr;
    int error = load_compressed_header(&info, handle.get());
    EXPECT_EQ(error_kind(error), c.kind) << c.what << " gave " << error;
    // A failed load must leave the pointer null, since the caller then has nothing to free.
    EXPECT_EQ(info, nullptr) << c.what;
  }
}

// Under AddressSanitizer this shows that no damage makes the decoder leave its buffers.
TEST(Decoder, DamagedAndTruncatedFilesAreAnsweredSafely) {
  Bytes raw = structured_bytes(12 * TB_BLOCK_BYTES + 500, 13);
  Bytes good = compress(raw);
  Bytes decoded;
  uint32_t header_length = (good[64] << 24) | (good[65] << 16) | (good[66] << 8) | good[67];
  // Tries every length through the header and 64 bytes beyond it, then every 97th to keep the run
  // short. Any cut must fail because the blocks no longer fit in the file.
  for (size_t length = 0; length < good.size(); length += length < header_length + 64 ? 1 : 97) {
    Bytes cut(good.begin(), good.begin() + length);
    EXPECT_NE(decode_whole_file(cut, decoded), 0) << "cut at " << length;
  }
  std::mt19937 random(17);
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes file = good;
    int flips = 1 + trial % 4;
    for (int f = 0; f < flips; ++f) {
      // The first 1500 trials hit the header between its fixed fields and its checksum, the rest
      // hit the stored blocks, which the header checksum does not cover.
      size_t at = trial < 1500 ? TB_HEADER_FIXED_BYTES + random() % (header_length - TB_HEADER_FIXED_BYTES - 4)
                               : header_length + random() % (file.size() - header_length);
      // The mask is 1 to 255, never 0, so a single flip always changes its byte.
      file[at] ^= static_cast<unsigned char>(1 + random() % 255);
    }
    if (trial < 1500) {  // keep the checksum right so that the damage reaches the decoder
      uint32_t sum = compute_checksum(file.data(), header_length - 4);
      for (int i = 0; i < 4; ++i) file[header_length - 4 + i] = static_cast<unsigned char>(sum >> (24 - 8 * i));
    }
    int error = decode_whole_file(file, decoded);
    // Success is accepted too: damaged block data can still decode, only to other bytes.
    if (error != 0) {
      EXPECT_TRUE(error_kind(error) == TB_ERROR_DATA || error_kind(error) == TB_ERROR_READ) << error;
    }
  }
}

TEST(Decoder, UsageErrorsForBadBuffersAndPositions) {
  Bytes file_bytes = compress(structured_bytes(3 * TB_BLOCK_BYTES, 1));
  FileHandle file = file_holding(file_bytes);
  CompressedFileInfo* info = nullptr;
  ASSERT_EQ(load_compressed_header(&info, file.get()), 0);
  DecodeBuffer buffer{};
  std::vector<unsigned char> output(TB_BLOCK_BYTES + TB_BLOCK_SLACK);
  EXPECT_EQ(error_kind(fetch_compressed_block(&buffer, info, file.get(), 0)), TB_ERROR_USAGE);  // no tag
  EXPECT_EQ(error_kind(init_decode_buffer(nullptr, output.data())), TB_ERROR_USAGE);
  EXPECT_EQ(error_kind(allocate_decode_buffer(nullptr)), TB_ERROR_USAGE);
  init_decode_buffer(&buffer, output.data());
  // Three blocks are numbered 0 to 2, so 3 is the first number refused. The refusal leaves the
  // buffer usable for the fetch that follows.
  EXPECT_EQ(error_kind(fetch_compressed_block(&buffer, info, file.get(), 3)), TB_ERROR_USAGE);
  ASSERT_EQ(fetch_compressed_block(&buffer, info, file.get(), 2), 0);
  // Valid end positions for this full block are 1 to 8192. Both refused calls must leave the state
  // alone, as the last call still expands the block.
  EXPECT_EQ(error_kind(expand_block(&buffer, info, 0)), TB_ERROR_USAGE);
  EXPECT_EQ(error_kind(expand_block(&buffer, info, 8193)), TB_ERROR_USAGE);
  EXPECT_EQ(expand_block(&buffer, info, 8192), 0);
  free_compressed_info(info);
}
