/*
 * Checks the block cache against real files in a temporary directory. The tests write known bytes,
 * attach the file to a table number, hand the cache a buffer and compare read_tablebase_value()
 * with what value_of() makes of the byte. Rewriting a file behind the cache with another version
 * of the pattern shows whether a block came from memory or from disk. Attached files and the cache
 * are state shared by the whole process, so the fixture clears both around each test.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tablebase_fixtures/encoder.h"
#include "tablebases/block_cache.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr uint32_t SAME_MATERIAL = 1, WIDE_ENTRIES = 2, SPLIT = 4;

// Distinct in every block and every version, never 127 (no information).
unsigned char pattern_byte(uint64_t entry, int version) {
  // The result lies in 1 to 120, so it is never 0 either, the byte a hole in a file reads as.
  // Entry 5 gives 6, 37, 68 and 99 for versions 0 to 3, and the same offset one block on is 39
  // higher, modulo 120.
  return static_cast<unsigned char>((entry / 8192 * 7 + entry + version * 31) % 120 + 1);
}

// The two lowest bytes must be handled before the general rule: -128 continues the wins below byte
// 1 (32641) with 32640, and -127 continues the losses with -32640, where the rule would give
// -32767.
int value_of(unsigned char byte) {
  int8_t b = static_cast<int8_t>(byte);
  if (b == 0) return 0;
  if (b == 127) return TB_NO_VALUE;
  if (b == -128) return 32640;
  if (b == -127) return -32640;
  return b > 0 ? b + 32640 : b - 32640;
}

// Writes `bytes` at `offset`, leaving the rest of the file as it is (or a hole).
void write_at(const std::string& path, uint64_t offset, const Bytes& bytes) {
  // "r+b" keeps what the file holds but fails when there is none, and only then may "w+b", which
  // empties a file, create it.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fseeko(file, static_cast<off_t>(offset), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// truncate() extends the file with zeros that need no disk space, which makes tables of 2^31
// entries affordable.
void make_sparse(const std::string& path, uint64_t size) {
  write_at(path, 0, Bytes(1, 0));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

Bytes block_pattern(uint32_t block, int version, uint32_t length = 8192) {
  Bytes bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = pattern_byte(uint64_t(block) * 8192 + i, version);
  return bytes;
}

class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = make_temporary_directory();
    forget_table_files();
    ASSERT_EQ(fill_decode_pool(), 0);
  }
  void TearDown() override {
    forget_table_files();
    // The cache works in `memory`, which dies with the fixture, so it has to let go of it here.
    set_tablebase_cache(nullptr, 0);
  }
  void use_cache(uint64_t size) {
    memory.assign(size, 0);
    set_tablebase_cache(memory.data(), size);
  }
  std::string path(const std::string& name) { return directory + "/" + name; }
  // Block `block` of a raw table file with the pattern of `version`.
  int read_block_version(int table, uint32_t block) {
    // Returns -1 when the value fits no version, as for a failed read. The call is itself a use of
    // the block: it may load it and evict another, so the order of calls matters to the tests.
    int value = read_tablebase_value(table, 0, uint64_t(block) * 8192 + 5);
    for (int version = 0; version < 4; ++version)
      if (value == value_of(pattern_byte(uint64_t(block) * 8192 + 5, version))) return version;
    return -1;
  }

  std::string directory;
  std::vector<unsigned char> memory;
};

}  // namespace

TEST_F(Cache, SizesGiveTheNumberOfCachedBlocks) {
  // 64 KiB is exactly eight blocks of 8192 bytes but holds only 7, so not all of the memory goes
  // to block data. A size of 8000 is accepted with no entries, and reads then give no value.
  const struct {
    uint64_t size;
    int answer;
    uint64_t entries;
  } cases[] = {{1048576, 1, 126}, {2 * 1048576, 1, 253}, {64 * 1024, 1, 7}, {31, 0, 0}, {8000, 1, 0}, {8260, 1, 1}};
  write_at(path("kqk.nbw"), 0, block_pattern(0, 0));
  for (const auto& c : cases) {
    memory.assign(c.size, 0);
    EXPECT_EQ(set_tablebase_cache(memory.data(), c.size), c.answer) << c.size;
    EXPECT_EQ(cache_entries, c.entries) << c.size;
    attach_table_file(5, 0, 0, path("kqk.nbw"), nullptr, 0, 8192);
    int value = read_tablebase_value(5, 0, 3);
    EXPECT_EQ(value, c.entries == 0 ? TB_NO_VALUE : value_of(pattern_byte(3, 0))) << c.size;
  }
}

TEST_F(Cache, LeastRecentlyUsedBlockIsReplacedOnlyWhenEveryNodeIsUsed) {
  // A file changed under the cache shows which blocks it still holds.
  const std::string file = path("kqk.nbw");
  for (uint32_t b = 0; b < 12; ++b) write_at(file, uint64_t(b) * 8192, block_pattern(b, 0));
  attach_table_file(5, 0, 0, file, nullptr, 0, 12 * 8192);
  use_cache(64 * 1024);  // 7 blocks
  for (uint32_t b = 0; b < 7; ++b) EXPECT_EQ(read_block_version(5, b), 0);
  for (uint32_t b = 0; b < 12; ++b) write_at(file, uint64_t(b) * 8192, block_pattern(b, 1));
  for (uint32_t b = 0; b < 7; ++b) EXPECT_EQ(read_block_version(5, b), 0) << "block " << b << " stays cached";
  EXPECT_EQ(read_block_version(5, 0), 0);  // 0 is now the most recently used: 1 goes first
  EXPECT_EQ(read_block_version(5, 7), 1);
  EXPECT_EQ(read_block_version(5, 0), 0);
  EXPECT_EQ(read_block_version(5, 1), 1);  // read again, replacing 2
  // Block 3 has to be read before block 2. It is the oldest one left, so loading 2 first would
  // evict it and it would come back as version 1.
  EXPECT_EQ(read_block_version(5, 3), 0);
  EXPECT_EQ(read_block_version(5, 2), 1);
}

TEST_F(Cache, AllNodesOfOneBucketAreUsedBeforeAnyIsReplaced) {
  // 127 blocks that all fall in bucket 0, in a sparse file.
  const std::string file = path("krk.nbw");
  // The cache below has 126 entries, so 127 blocks are one more than it can hold even when a
  // single bucket gets them all.
  for (uint32_t i = 0; i < 127; ++i) write_at(file, uint64_t(i) * 32 * 8192, block_pattern(i * 32, 0));
  attach_table_file(4, 0, 0, file, nullptr, 0, 127ull * 32 * 8192);
  use_cache(1048576);
  ASSERT_EQ(cache_entries, 126u);
  for (uint32_t i = 0; i < 126; ++i) EXPECT_EQ(read_block_version(4, i * 32), 0);
  for (uint32_t i = 0; i < 127; ++i) write_at(file, uint64_t(i) * 32 * 8192, block_pattern(i * 32, 2));
  for (uint32_t i = 0; i < 126; ++i) ASSERT_EQ(read_block_version(4, i * 32), 0) << "block " << i * 32;
  EXPECT_EQ(read_block_version(4, 126 * 32), 2);
  // Block 0 went when the 127th block came in, and reading it again now evicts block 32, so block
  // 64 still shows the old version.
  EXPECT_EQ(read_block_version(4, 0), 2) << "the least recently used block made room";
  EXPECT_EQ(read_block_version(4, 2 * 32), 0);
}

TEST_F(Cache, EntryBytesMapToValues) {
  Bytes narrow = {0, 1, 126, 127, 0xff, 0x82, 0x81, 0x80};
  const int narrow_values[] = {0, 32641, 32766, TB_NO_VALUE, -32641, -32766, -32640, 32640};
  write_at(path("kbk.nbw"), 0, narrow);
  attach_table_file(3, 0, 0, path("kbk.nbw"), nullptr, 0, narrow.size());
  // Wide entries are signed 16-bit numbers with the low byte first: 0x02, 0x80 is 0x8002, or
  // -32766. They are stored as they are, without the mapping used for single bytes, and 0x7fff
  // means no value.
  Bytes wide = {0xff, 0x7f, 0x00, 0x80, 0x34, 0x12, 0x02, 0x80, 0x00, 0x00};
  const int wide_values[] = {TB_NO_VALUE, -32768, 0x1234, -32766, 0};
  write_at(path("krnknn.nbw"), 0, wide);
  attach_table_file(151, 0, 0, path("krnknn.nbw"), nullptr, WIDE_ENTRIES, wide.size() / 2);
  use_cache(1048576);
  for (size_t e = 0; e < narrow.size(); ++e) EXPECT_EQ(read_tablebase_value(3, 0, e), narrow_values[e]) << "byte " << e;
  for (size_t e = 0; e < wide.size() / 2; ++e)
    EXPECT_EQ(read_tablebase_value(151, 0, e), wide_values[e]) << "entry " << e;
  // Past the count: no information, and the file stays in use.
  EXPECT_EQ(read_tablebase_value(3, 0, narrow.size()), TB_NO_VALUE);
  // Cut to 32 bits, this entry would become 0 and give the value 0, so the test also catches a
  // narrowed index.
  EXPECT_EQ(read_tablebase_value(3, 0, uint64_t(1) << 40), TB_NO_VALUE);
  EXPECT_TRUE(table_file_usable(3, 0, 0));
  EXPECT_EQ(read_tablebase_value(3, 0, 1), 32641);
  // A side with no file.
  EXPECT_EQ(read_tablebase_value(3, 1, 1), TB_NO_VALUE);
}

TEST_F(Cache, ShortLastBlockGivesItsBytesAndNothingOfAnother) {
  const std::string file = path("knk.nbw");
  write_at(file, 0, block_pattern(0, 0));
  // The file ends at entry 8291. Entries 8292 and 8342 lie within the count but past the file's
  // end, so they must give no value rather than bytes left over from another block.
  write_at(file, 8192, block_pattern(1, 0, 100));
  // The count claims more than the file holds, as for a raw file never measured.
  attach_table_file(2, 0, 0, file, nullptr, 0, 8192 + 200);
  use_cache(1048576);
  EXPECT_EQ(read_tablebase_value(2, 0, 8191), value_of(pattern_byte(8191, 0)));
  EXPECT_EQ(read_tablebase_value(2, 0, 8192 + 99), value_of(pattern_byte(8192 + 99, 0)));
  EXPECT_EQ(read_tablebase_value(2, 0, 8192 + 100), TB_NO_VALUE);
  EXPECT_EQ(read_tablebase_value(2, 0, 8192 + 150), TB_NO_VALUE);
}

TEST_F(Cache, SameMaterialSplitAndKppkpSides) {
  write_at(path("kqkq.nbw"), 0, Bytes{5, 6, 7});
  attach_table_file(20, 0, 0, path("kqkq.nbw"), nullptr, SAME_MATERIAL, 3);
  // Sub-file 1 of a split table starts at entry 2^31.
  make_sparse(path("krbkbn.0.nbw"), uint64_t(1) << 31);
  write_at(path("krbkbn.0.nbw"), (uint64_t(1) << 31) - 1, Bytes{9});
  write_at(path("krbkbn.1.nbw"), 0, Bytes{11, 12});
  attach_table_file(187, 0, 0, path("krbkbn.0.nbw"), nullptr, SPLIT, (uint64_t(1) << 31) + 2);
  attach_table_file(187, 0, 1, path("krbkbn.1.nbw"), nullptr, SPLIT, (uint64_t(1) << 31) + 2);
  make_sparse(path("kppkp.nbw"), 84219361);
  make_sparse(path("kppkp.nbb"), 89391280);
  attach_table_file(36, 0, 0, path("kppkp.nbw"), nullptr, 0, 84219361);
  attach_table_file(36, 1, 0, path("kppkp.nbb"), nullptr, 0, 89391280);
  use_cache(1048576);
  EXPECT_EQ(read_tablebase_value(20, 1, 2), 7 + 32640);  // Black to move reads the one file
  EXPECT_TRUE(table_file_usable(20, 1, 0));
  EXPECT_EQ(read_tablebase_value(187, 0, (uint64_t(1) << 31) - 1), 9 + 32640);
  EXPECT_EQ(read_tablebase_value(187, 0, uint64_t(1) << 31), 11 + 32640);
  EXPECT_EQ(read_tablebase_value(187, 0, (uint64_t(1) << 31) + 1), 12 + 32640);
  // The file holds only zeros here, which read as 0, and no single byte maps to -32639. The value
  // must therefore come from the entry number, and only for side 1, as side 0 and the entry next
  // to the first one show.
  for (uint64_t e : {56802428ull, 56811076ull, 56849992ull, 56858640ull, 59592489ull, 67775659ull, 71071628ull}) {
    EXPECT_EQ(read_tablebase_value(36, 1, e), -32639) << e;
    EXPECT_EQ(read_tablebase_value(36, 0, e), 0) << e;
  }
  EXPECT_EQ(read_tablebase_value(36, 1, 56802429), 0);
}

TEST_F(Cache, FileThatCannotBeReadIsDroppedForGood) {
  attach_table_file(5, 0, 0, path("missing.nbw"), nullptr, 0, 100);
  use_cache(1048576);
  // Attaching does not open the file, so a missing one still counts as usable until the first read
  // fails. Creating it afterwards does not bring the table back.
  EXPECT_TRUE(table_file_usable(5, 0, 0));
  EXPECT_EQ(read_tablebase_value(5, 0, 1), TB_NO_VALUE);
  EXPECT_FALSE(table_file_usable(5, 0, 0));
  write_at(path("missing.nbw"), 0, Bytes(100, 3));
  EXPECT_EQ(read_tablebase_value(5, 0, 1), TB_NO_VALUE);
}

TEST_F(Cache, CompressedFileReadsAsTheRawOne) {
  Bytes raw(30 * 8192 + 777);
  std::mt19937 random(1);
  // Stretches of 500 random bytes alternate with 1000 bytes that change only every 64, so the
  // compressor meets both kinds of data. The fixed seed keeps the data the same on every run.
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = (i / 500) % 3 == 0 ? static_cast<unsigned char>(random() % 4) : pattern_byte(i / 64, 0);
  ASSERT_EQ(write_compressed_table(raw, path("kqk.nbw.emd")), "");
  std::FILE* file = std::fopen(path("kqk.nbw.emd").c_str(), "rb");
  CompressedFileInfo* info = nullptr;
  ASSERT_EQ(load_compressed_header(&info, file), 0);
  std::fclose(file);
  attach_table_file(5, 0, 0, path("kqk.nbw.emd"), info, 0, raw.size());
  use_cache(64 * 1024);
  for (uint64_t e = 0; e < raw.size(); e += 1 + e % 13) ASSERT_EQ(read_tablebase_value(5, 0, e), value_of(raw[e])) << e;
  EXPECT_EQ(read_tablebase_value(5, 0, raw.size() - 1), value_of(raw.back()));
}

TEST_F(Cache, NewFileOpensWhenTheProcessIsOutOfHandles) {
  int open_now = 0;
  // The count takes in ".", ".." and the handle opendir() itself holds, so it is slightly above
  // the number of handles open after closedir().
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++open_now;
    closedir(fds);
  }
  ASSERT_GT(open_now, 0);
  constexpr int TABLES = 8;
  for (int t = 1; t <= TABLES; ++t) {
    std::string name = path("table" + std::to_string(t) + ".nbw");
    write_at(name, 0, Bytes(16, static_cast<unsigned char>(t)));
    attach_table_file(t, 0, 0, name, nullptr, 0, 16);
  }
  use_cache(1048576);
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  // Only the soft limit is lowered; the hard one stays, so the process may raise the limit again
  // afterwards.
  rlimit low = old_limit;
  low.rlim_cur = open_now + 2;  // room for about three table files
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Mismatches are only counted while the limit is low, and checked once it is restored.
  int wrong = 0;
  for (int t = 1; t <= TABLES; ++t) wrong += read_tablebase_value(t, 0, 3) != t + 32640;
  setrlimit(RLIMIT_NOFILE, &old_limit);
  EXPECT_EQ(wrong, 0);
  for (int t = 1; t <= TABLES; ++t) EXPECT_TRUE(table_file_usable(t, 0, 0)) << t;
}

// Many threads through a cache of four blocks, against the bytes of the files.
// PELKAR_CACHE_STRESS raises the number of reads (for the ThreadSanitizer build).
TEST_F(Cache, ThreadsReadingThroughATinyCacheSeeTheFiles) {
  Bytes raw(40 * 8192);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = pattern_byte(i, 3);
  write_at(path("kqk.nbw"), 0, raw);
  Bytes compressible(25 * 8192 + 5);
  for (size_t i = 0; i < compressible.size(); ++i) compressible[i] = pattern_byte(i / 16, 1);
  ASSERT_EQ(write_compressed_table(compressible, path("krk.nbw.emd")), "");
  std::FILE* file = std::fopen(path("krk.nbw.emd").c_str(), "rb");
  CompressedFileInfo* info = nullptr;
  ASSERT_EQ(load_compressed_header(&info, file), 0);
  std::fclose(file);
  attach_table_file(5, 0, 0, path("kqk.nbw"), nullptr, 0, raw.size());
  attach_table_file(4, 0, 0, path("krk.nbw.emd"), info, 0, compressible.size());
  // Four blocks serve eight threads reading from 40 raw and 26 compressed blocks, so blocks are
  // replaced all the time while others are being read.
  use_cache(4 * CACHE_ENTRY_SIZE);
  const char* stress = std::getenv("PELKAR_CACHE_STRESS");
  const int reads = stress != nullptr ? std::atoi(stress) : 4000;
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int i = 0; i < reads; ++i) {
        bool compressed = random() & 1;
        const Bytes& bytes = compressed ? compressible : raw;
        uint64_t e = random() % bytes.size();
        if (read_tablebase_value(compressed ? 4 : 5, 0, e) != value_of(bytes[e])) wrong[t] += 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
